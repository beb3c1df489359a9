#pragma once
// The site's JSON API: the same figures as its pages (publish/SiteFigures.h),
// labels and every other text a sender wrote as JSON strings (a byte that is
// no UTF-8 becomes U+FFFD).
#include "publish/Publication.h"
#include "publish/SiteFigures.h"

#include <string>
#include <vector>

namespace tachyra::server {

std::string RankingJson(const Publication& publication, const RankingQuery& query, const RankingSlice& slice);
std::string MachineJson(const Publication& publication, const MachineFigures& figures,
                        const std::vector<ReportFacts>& newestFirst, std::size_t page);
std::string ReportJson(const ReportFacts& report, const ReportStanding& standing);
std::string ProcessorRankingJson(const Publication& publication, const RankingQuery& query, const ProcessorSlice& slice);
std::string ProcessorJson(const Publication& publication, const ProcessorPageFigures& figures);

} // namespace tachyra::server
