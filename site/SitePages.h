#pragma once
// The results site's pages, drawn on the server: complete without script,
// every text a sender wrote escaped where it stands (text, attribute, SVG,
// link-preview tag), each with a title, a description and link-preview tags.
#include "publish/Publication.h"
#include "publish/SiteFigures.h"
#include "storage/Storage.h"

#include <string>
#include <vector>

namespace tachyra::server {

struct PageHead {
    std::string title;       // UTF-8, escaped here
    std::string description; // UTF-8, escaped here
};

// The page up to its content, and the rest after it.
std::string PageStart(const PageHead& head);
std::string PageEnd();

std::string ErrorPage(unsigned status, const std::string& title, const std::string& message);

// The ranking: a search form, sortable columns, pages of RankingPageSize
// rows, boxes to choose machines for the compare view; the empty site says
// how to submit.
std::string RankingPage(const Publication& publication, const RankingQuery& query, const RankingSlice& slice);

inline constexpr std::size_t MachinePageSize = 100;
// The machine's figures and histogram, its reports newest first, page `page`
// (within 1 and the last).
std::string MachinePage(const Publication& publication, const MachineFigures& figures,
                        const std::vector<ReportFacts>& newestFirst, std::size_t page);
// The SVG histogram by itself.
std::string HistogramSvg(const MachineFigures& figures);

std::string ReportPage(const ReportFacts& report, const ReportStanding& standing);

// The chosen machines side by side (rows of the publication, in the order chosen).
inline constexpr std::size_t MostCompared = 8;
std::string ComparePage(const Publication& publication, const std::vector<const TableRow*>& machines);

// "1 report", "2 reports".
std::string Count(std::size_t count, const char* one, const char* many);

} // namespace tachyra::server
