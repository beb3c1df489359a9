/*
 * Builds the addresses of the site's pages, API answers and cards, and reads such addresses back
 * into labels, ids and ranking queries. The two directions have to agree: a label goes out through
 * PercentEncode and comes back through PercentDecode, and RankingQueryText writes only what
 * ParseRankingQuery would not fill in by itself. The one piece of shared state is the public
 * address, which SetPublicUrl stores and AbsoluteUrl puts before a path.
 */
#include "site/SiteAddresses.h"

#include "http/WebText.h"

#include <charconv>

namespace tachyra::server {

namespace {

const std::pair<RankingSort, const char*> SortNames[] = {{RankingSort::Median, "median"},
                                                         {RankingSort::Reports, "reports"},
                                                         {RankingSort::Name, "name"},
                                                         {RankingSort::Latest, "latest"}};

// The whole text has to be a number above zero: "12a" stops early, "-3" and "" hold no number, and
// one too large for size_t is an error.
std::optional<std::size_t> PositiveNumber(std::string_view digits)
{
    std::size_t number = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
    if (error != std::errc() || end != digits.data() + digits.size() || digits.empty() || number == 0)
        return std::nullopt;
    return number;
}

// At most `limit` bytes of `text`, cut before a character that would not
// fit whole (UTF-8: a byte 10xxxxxx continues the character before it).
std::string CutAtCharacter(const std::string& text, std::size_t limit)
{
    if (text.size() <= limit)
        return text;
    // text[end] is the first byte left out. With a limit of 200 and a three-byte character
    // starting at 199, text[200] continues it, so the cut moves back to 199. Three steps are
    // enough, as a UTF-8 character has at most four bytes.
    std::size_t end = limit;
    for (int back = 0; back < 3 && end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80; ++back)
        --end;
    return text.substr(0, end);
}

} // namespace

std::string MachinePath(const std::string& label) { return std::string(MachinesPrefix) + PercentEncode(label); }
std::string MachineApiPath(const std::string& label) { return std::string(MachinesApiPrefix) + PercentEncode(label); }
std::string ProcessorPath(const std::string& processor)
{
    return std::string(ProcessorsPrefix) + PercentEncode(processor);
}
std::string ProcessorApiPath(const std::string& processor)
{
    return std::string(ProcessorsApiPrefix) + PercentEncode(processor);
}
std::string ReportPath(int64_t id) { return std::string(ReportsPrefix) + std::to_string(id); }
std::string MachineCardPath(const std::string& label) { return std::string(MachineCardsPrefix) + PercentEncode(label); }
std::string ProcessorCardPath(const std::string& processor)
{
    return std::string(ProcessorCardsPrefix) + PercentEncode(processor);
}
std::string ReportCardPath(int64_t id) { return std::string(ReportCardsPrefix) + std::to_string(id) + ".png"; }

namespace {
std::string& PublicUrlSetting()
{
    // One string for the whole process, made on first use and not locked, so it has to be set
    // before other threads read it.
    static std::string url;
    return url;
}
} // namespace

void SetPublicUrl(std::string url)
{
    // Paths start with "/", so a slash kept here would stand twice in AbsoluteUrl.
    while (!url.empty() && url.back() == '/')
        url.pop_back();
    PublicUrlSetting() = std::move(url);
}
const std::string& PublicUrl() { return PublicUrlSetting(); }
std::string AbsoluteUrl(const std::string& path) { return PublicUrl() + path; }
std::string ReportFilePath(int64_t id) { return ReportPath(id) + ".txt"; }

std::optional<std::string> LabelOfPath(std::string_view path, std::string_view prefix)
{
    if (!path.starts_with(prefix) || path.size() == prefix.size())
        return std::nullopt;
    // "+" is a plus in a path; "/" may stand as it is or as %2F.
    return PercentDecode(path.substr(prefix.size()), false);
}

int64_t IdOfPath(std::string_view path, std::string_view prefix, std::string_view suffix)
{
    // The length check leaves at least one character between prefix and suffix, which digits[0]
    // below relies on. "/reports/17.txt" has 15 bytes, less 9 and 4 leaves "17".
    if (!path.starts_with(prefix) || !path.ends_with(suffix) || path.size() <= prefix.size() + suffix.size())
        return 0;
    const std::string_view digits = path.substr(prefix.size(), path.size() - prefix.size() - suffix.size());
    // Refusing a leading zero gives each id a single address, and 18 digits always fit an int64_t.
    if (digits[0] == '0' || digits.size() > 18)
        return 0;
    const std::optional<std::size_t> id = PositiveNumber(digits);
    return id ? static_cast<int64_t>(*id) : 0;
}

bool AscendingFirst(RankingSort sort) { return sort == RankingSort::Name; }

std::string SortName(RankingSort sort)
{
    for (const auto& [value, name] : SortNames)
        if (value == sort)
            return name;
    return "median";
}

RankingQuery ParseRankingQuery(std::string_view query)
{
    RankingQuery parsed;
    // Kept as text until the loop ends, because the default direction depends on the sort, which
    // may come after the order in the query.
    std::string order;
    for (const auto& [name, value] : QueryValues(query)) {
        if (name == "q") {
            parsed.search = CutAtCharacter(value, MaxSearchBytes);
        } else if (name == "sort") {
            for (const auto& [sort, sortName] : SortNames)
                if (value == sortName)
                    parsed.sort = sort;
        } else if (name == "order") {
            order = value;
        } else if (name == "page") {
            parsed.page = PageOfQuery("page=" + PercentEncode(value));
        } else if (name == "view") {
            parsed.machines = value == "machines";
        }
    }
    parsed.ascending = order == "asc" ? true : order == "desc" ? false : AscendingFirst(parsed.sort);
    return parsed;
}

std::size_t PageOfQuery(std::string_view query)
{
    // A page past the last shows the last; so does one too large to be a
    // number (its first 12 digits are past any last page).
    for (const auto& [name, value] : QueryValues(query))
        if (name == "page")
            return PositiveNumber(value.substr(0, 12)).value_or(1);
    return 1;
}

std::string RankingQueryText(const RankingQuery& query)
{
    std::string text;
    const auto add = [&](const char* name, const std::string& value) {
        text += (text.empty() ? "?" : "&") + std::string(name) + "=" + PercentEncode(value);
    };
    if (query.machines)
        add("view", "machines");
    if (!query.search.empty())
        add("q", query.search);
    if (query.sort != RankingSort::Median)
        add("sort", SortName(query.sort));
    // Compared with the sort's own first direction: names ascending write nothing, names
    // descending write order=desc.
    if (query.ascending != AscendingFirst(query.sort))
        add("order", query.ascending ? "asc" : "desc");
    if (query.page > 1)
        add("page", std::to_string(query.page));
    return text;
}

} // namespace tachyra::server
