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
    std::string path = {};   // the page's own path: its canonical address and og:url when the public one is known
    std::string image = {};  // the path of its og:image card, "" for none
};

// The page up to its content, and the rest after it.
std::string PageStart(const PageHead& head);
std::string PageEnd();

std::string ErrorPage(unsigned status, const std::string& title, const std::string& message);

// The ranking: a search form, sortable columns, pages of RankingPageSize
// rows, boxes to choose machines for the compare view; the empty site says
// how to submit.
std::string RankingPage(const Publication& publication, const RankingQuery& query, const RankingSlice& slice);
// The same of processors, the site's first page.
std::string ProcessorRankingPage(const Publication& publication, const RankingQuery& query, const ProcessorSlice& slice);
// A processor's figures, its charts and its machines.
std::string ProcessorPage(const Publication& publication, const ProcessorPageFigures& figures);
// A label as HTML that breaks between its name, its clock and its counts only.
std::string LabelHtml(const std::string& label);
// A frame rate against clock chart of the processor's reports.
std::string ScatterSvg(const ProcessorPageFigures& figures);
// Reports as CSV, one a line after a header: id, label, fps, received, encoder version, marks.
std::string ReportsCsv(const std::vector<ReportFacts>& reports);

inline constexpr std::size_t MachinePageSize = 100;
// The machine's figures and histogram, its reports newest first, page `page`
// (within 1 and the last).
std::string MachinePage(const Publication& publication, const MachineFigures& figures,
                        const std::vector<ReportFacts>& newestFirst, std::size_t page);
// The SVG histogram by itself.
std::string HistogramSvg(const MachineFigures& figures);

std::string ReportPage(const Publication& publication, const ReportFacts& report, const ReportStanding& standing);

// The chosen machines side by side (rows of the publication, in the order chosen).
inline constexpr std::size_t MostCompared = 8;
std::string ComparePage(const Publication& publication, const std::vector<const TableRow*>& machines);

// Pieces of the two rankings: the advice of the empty site, the switch
// between processors and machines, the search form, the pages' links and a
// sortable column's header.
std::string HowToSubmitHtml();
std::string RankingViews(bool machines);
std::string RankingSearchForm(const RankingQuery& query);
std::string RankingNav(const RankingQuery& query, std::size_t page, std::size_t pages);
std::string RankingHeader(const RankingQuery& query, RankingSort sort, const char* title, bool number,
                          const char* extra = "");

// Links from a machine's or a report's page: its processor, "compare with"
// its neighbours in the ranking and the fastest, and (when `csvOf` is a
// page's path) that page's reports as CSV.
std::string CompareLinks(const Publication& publication, const std::string& label, const std::string& csvOf);

// "1 report", "2 reports".
std::string Count(std::size_t count, const char* one, const char* many);

} // namespace tachyra::server
