#pragma once
// The site's addresses: a machine's page under its label, percent-encoded
// (the label is the machine's name everywhere, so the address stays as long
// as the machine has reports), a report's page and file under its id, and
// the ranking's query.
#include "publish/Publication.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tachyra::server {

inline constexpr std::string_view MachinesPrefix = "/machines/";
inline constexpr std::string_view MachinesApiPrefix = "/api/machines/";
inline constexpr std::string_view ProcessorsPrefix = "/processors/";
inline constexpr std::string_view ProcessorsApiPrefix = "/api/processors/";
inline constexpr std::string_view ReportsPrefix = "/reports/";
inline constexpr std::string_view MachineCardsPrefix = "/cards/machines/";
inline constexpr std::string_view ProcessorCardsPrefix = "/cards/processors/";
inline constexpr std::string_view ReportCardsPrefix = "/cards/reports/";
inline constexpr std::string_view ReportsApiPrefix = "/api/reports/";

std::string MachinePath(const std::string& label);           // "/machines/Core%20i7..."
std::string MachineApiPath(const std::string& label);        // "/api/machines/Core%20i7..."
std::string ProcessorPath(const std::string& processor);     // "/processors/Core%20i7..."
std::string ProcessorApiPath(const std::string& processor);  // "/api/processors/Core%20i7..."
std::string ReportPath(int64_t id);                          // "/reports/17"
std::string MachineCardPath(const std::string& label);       // "/cards/machines/Core%20i7..."
std::string ProcessorCardPath(const std::string& processor); // "/cards/processors/Core%20i7..."
std::string ReportCardPath(int64_t id);                      // "/cards/reports/17.png"
std::string ReportFilePath(int64_t id);                      // "/reports/17.txt"

// The site's own address as its visitors reach it ("https://results.example.org",
// no "/" at its end), set once at start from --public-url; "" when not set.
void SetPublicUrl(std::string url);
const std::string& PublicUrl();
// A path of the site as an absolute address when the public one is known.
std::string AbsoluteUrl(const std::string& path);

// The label of "<prefix><encoded label>"; nothing when the path is not one.
std::optional<std::string> LabelOfPath(std::string_view path, std::string_view prefix);
// The id of "<prefix>ID" (and of "<prefix>ID<suffix>"); 0 when the path is not one.
int64_t IdOfPath(std::string_view path, std::string_view prefix, std::string_view suffix = {});

// The most of a search that is used, in bytes (whole characters).
inline constexpr std::size_t MaxSearchBytes = 200;

// sort=median|reports|name|latest, order=asc|desc, q=..., page=N; anything
// else, or a value that means nothing, gives the default.
RankingQuery ParseRankingQuery(std::string_view query);
// The page's number of `page=N` in `query`, 1 when there is none.
std::size_t PageOfQuery(std::string_view query);
// "?sort=...&..." for a query, only what differs from the default.
std::string RankingQueryText(const RankingQuery& query);
std::string SortName(RankingSort sort); // "median", ...
// Whether a sort's first direction is ascending (names) or descending (numbers, dates).
bool AscendingFirst(RankingSort sort);

} // namespace tachyra::server
