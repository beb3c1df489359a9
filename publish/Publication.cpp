/*
 * Holds one published state of the rankings and makes from it what the site serves: the results
 * table with its validators, the JSON, sorted and searched pages, and lookups by label or speed.
 * The constructor takes over the previous state's table when the rows behind it are the same. The
 * JSON, the label keys and the reversed orders are made on first use under once flags, and
 * finished answers are kept under a mutex, so const methods can fill them from several threads.
 * Pointers and references handed out point into rows this object holds.
 */
#include "publish/Publication.h"

#include "http/WebText.h"
#include "publish/MachineLabel.h"
#include "publish/NameOrder.h"
#include "storage/ContentKey.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>

namespace tachyra::server {

namespace {

const char* const DayNames[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char* const MonthNames[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

std::string HexOf(std::string_view bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    for (const char c : bytes) {
        // The cast keeps a byte of 0x80 or more from being sign-extended where char is signed;
        // 0xAF gives "af".
        hex += digits[(static_cast<unsigned char>(c) >> 4) & 0xF];
        hex += digits[static_cast<unsigned char>(c) & 0xF];
    }
    return hex;
}

// Whether a table made from `before`'s first `read` rows is the one of
// `now`. The rows are never changed and `before` holds its own, so the same
// pointer is the same row. A table that read every row would read more.
bool SameTableRows(const std::vector<const TableRow*>& before, const std::vector<const TableRow*>& now, std::size_t read)
{
    // With 3 rows, all read, a fourth would have been read too, so the counts must be equal. With
    // 5 read of 10, the new ranking needs only those same 5 at its head, however many follow.
    if (read == before.size() ? now.size() != before.size() : now.size() < read)
        return false;
    return std::equal(before.begin(), before.begin() + static_cast<std::ptrdiff_t>(read), now.begin());
}

} // namespace

// Seconds since 1970 in UTC as an HTTP date: 86400 gives "Fri, 02 Jan 1970 00:00:00 GMT". The
// names come from the tables above, so the process's locale has no say in them.
std::string HttpDate(int64_t seconds)
{
    using namespace std::chrono;
    const sys_seconds time{std::chrono::seconds(seconds)};
    // floor rounds down before 1970 as well, so the time of day left over is never negative.
    const sys_days day = floor<days>(time);
    const year_month_day date{day};
    const hh_mm_ss clock{time - day};
    char text[40];
    std::snprintf(text, sizeof text, "%s, %02u %s %04d %02d:%02d:%02d GMT", DayNames[weekday(day).c_encoding()],
                  static_cast<unsigned>(date.day()), MonthNames[static_cast<unsigned>(date.month()) - 1],
                  static_cast<int>(date.year()), static_cast<int>(clock.hours().count()),
                  static_cast<int>(clock.minutes().count()), static_cast<int>(clock.seconds().count()));
    return text;
}

namespace {

const char* const LongDayNames[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};

// Reads `text` as `pattern`: 'D' a digit, 'd' a digit or a space (asctime's
// day), 'W' a day name, 'M' a month name, any other character itself.
struct DateReader {
    std::string_view text;
    // Never passes the end of text: it moves only over characters that were matched, which keeps
    // the substr in literal from throwing. A failed number may leave it part of the way on, so
    // each date form starts with a new reader.
    std::size_t at = 0;

    bool literal(std::string_view expected)
    {
        if (text.substr(at, expected.size()) != expected)
            return false;
        at += expected.size();
        return true;
    }
    bool number(int digits, int& value, bool leadingSpace = false)
    {
        value = 0;
        for (int i = 0; i < digits; ++i, ++at) {
            if (at >= text.size())
                return false;
            // The space takes the place of the first digit and adds nothing to value: " 6" reads
            // as 6.
            if (leadingSpace && i == 0 && text[at] == ' ')
                continue;
            if (text[at] < '0' || text[at] > '9')
                return false;
            value = value * 10 + (text[at] - '0');
        }
        return true;
    }
    template <std::size_t N>
    bool name(const char* const (&names)[N], int* index = nullptr)
    {
        // A literal that fails does not move the position, so each name is tried at the same
        // place.
        for (std::size_t i = 0; i < N; ++i)
            if (literal(names[i])) {
                if (index)
                    *index = static_cast<int>(i);
                return true;
            }
        return false;
    }
    // A second of 60 is let through for leap seconds; 24:00:00 is not.
    bool clock(int& hour, int& minute, int& second)
    {
        return number(2, hour) && literal(":") && number(2, minute) && literal(":") && number(2, second) && hour < 24 &&
               minute < 60 && second <= 60;
    }
};

} // namespace

int64_t ParseHttpDate(const std::string& text)
{
    // IMF-fixdate, as this server writes it, and the two obsolete forms every
    // recipient must still read: "Sunday, 06-Nov-94 08:49:37 GMT" and
    // "Sun Nov  6 08:49:37 1994". Nothing before, after or between.
    int day = 0, year = 0, hour = 0, minute = 0, second = 0, month = 0;
    // The three forms are tried in turn, each from the start of the text. A failed form may leave
    // some values behind, but the form that succeeds sets every one of them. The check of r.at
    // against the size refuses trailing text.
    bool read = false;
    {
        DateReader r{text};
        read = r.name(DayNames) && r.literal(", ") && r.number(2, day) && r.literal(" ") &&
               r.name(MonthNames, &month) && r.literal(" ") && r.number(4, year) && r.literal(" ") &&
               r.clock(hour, minute, second) && r.literal(" GMT") && r.at == text.size();
    }
    if (!read) {
        DateReader r{text};
        read = r.name(LongDayNames) && r.literal(", ") && r.number(2, day) && r.literal("-") &&
               r.name(MonthNames, &month) && r.literal("-") && r.number(2, year) && r.literal(" ") &&
               r.clock(hour, minute, second) && r.literal(" GMT") && r.at == text.size();
        // Two digits of year: the century that puts it nearest before now.
        if (read)
            year += year >= 70 ? 1900 : 2000;
    }
    if (!read) {
        DateReader r{text};
        read = r.name(DayNames) && r.literal(" ") && r.name(MonthNames, &month) && r.literal(" ") &&
               r.number(2, day, true) && r.literal(" ") && r.clock(hour, minute, second) && r.literal(" ") &&
               r.number(4, year) && r.at == text.size();
    }
    if (!read)
        return -1;
    using namespace std::chrono;
    const year_month_day date{std::chrono::year(year), std::chrono::month(static_cast<unsigned>(month + 1)),
                              std::chrono::day(static_cast<unsigned>(day))};
    // The reader checks only digits, so a day such as 31 Feb is refused here.
    if (!date.ok())
        return -1;
    return sys_days(date).time_since_epoch().count() * 86400 + hour * 3600 + minute * 60 + second;
}

// Without processors an empty ranking stands in, so the processor methods need no null check.
Publication::Publication(std::shared_ptr<const RankedRows> rows, std::size_t reportCount, std::size_t maxRows,
                         int64_t nowMs, const Publication* previous, std::shared_ptr<const RankedProcessors> processors)
    : rows_(std::move(rows)), reportCount_(reportCount), maxRows_(maxRows),
      processors_(processors ? std::move(processors) : std::make_shared<const RankedProcessors>())
{
    // The row limit must match too, since it is handed to ResultsTableText along with the ranking.
    // rowsInText_ says how many leading rows the earlier text was made from, and only those are
    // compared.
    if (previous && previous->maxRows_ == maxRows_ &&
        SameTableRows(previous->ranking(), ranking(), previous->rowsInText_)) {
        // Most changes are of machines below the table: its bytes, file and
        // validators stay.
        rowsInText_ = previous->rowsInText_;
        resultsText_ = previous->resultsText_;
        resultsFile_ = previous->resultsFile_;
        etag_ = previous->etag_;
    } else {
        resultsText_ = std::make_shared<const std::string>(ResultsTableText(ranking(), maxRows_, &rowsInText_));
        resultsFile_ = BodyFile::Of(*resultsText_);
        // The first 12 bytes of the hash make 24 hex digits, inside the quotes that an entity tag
        // carries. The tag depends on the text alone, so equal tables get equal tags.
        etag_ = "\"" + HexOf(Sha256(*resultsText_).substr(0, 12)) + "\"";
    }
    // The tag is compared even after the table was made anew: new row objects can still give the
    // same text, and then the date must not move, or clients would fetch unchanged bytes again.
    if (previous && previous->etag_ == etag_) {
        lastModifiedSeconds_ = previous->lastModifiedSeconds_;
    } else {
        lastModifiedSeconds_ = nowMs / 1000;
    }
    lastModified_ = HttpDate(lastModifiedSeconds_);
}

std::size_t Publication::shownRows() const { return std::min(ranking().size(), maxRows_); }

const TableRow* Publication::machineLike(const std::string& label) const
{
    // An exact label wins over one that only shares its key, and the key map is not built until an
    // exact lookup fails.
    if (const TableRow* own = machine(label))
        return own;
    std::call_once(keysMade_, [this] {
        // Of labels that share a key (taken in before they were compared so)
        // the fastest stands for them.
        byKey_.reserve(ranking().size());
        for (const TableRow* row : ranking())
            byKey_.try_emplace(LabelKey(row->label), row);
    });
    const auto found = byKey_.find(LabelKey(label));
    return found == byKey_.end() ? nullptr : found->second;
}

std::shared_ptr<const std::string> Publication::json() const
{
    // Concurrent first callers wait here for the one that builds the text; later calls return the
    // same string. If building throws, the flag stays unset and the next call tries again.
    std::call_once(jsonMade_, [this] {
        nlohmann::json rows = nlohmann::json::array();
        for (std::size_t i = 0; i < shownRows(); ++i) {
            const TableRow& row = *ranking()[i];
            // Ranks count from 1, and 1234 tenths become an fps of 123.4. The label goes through
            // ToUtf8 because dump throws on a string that is not valid UTF-8.
            rows.push_back({{"rank", i + 1},
                            {"label", ToUtf8(row.label)},
                            {"fps", static_cast<double>(row.fpsTenths) / 10.0},
                            {"fpsText", FrameRateText(row.fpsTenths, 1)},
                            {"reports", row.reports},
                            {"remark", RowRemark(row)},
                            {"latest", IsoDate(row.latestMs)},
                            {"report", "/reports/" + std::to_string(row.latestId)}});
        }
        const nlohmann::json answer = {{"status", "ok"}, {"reports", reportCount_}, {"rows", std::move(rows)}};
        json_ = std::make_shared<const std::string>(answer.dump() + "\n");
    });
    return json_;
}

namespace {

// An order with equal keys in label order, its keys the other way round and
// equal keys still in label order: its runs of equal keys in reverse.
template <typename Row>
std::vector<const Row*> RunsReversed(const std::vector<const Row*>& order, bool (*sameKey)(const Row&, const Row&))
{
    std::vector<const Row*> reversed;
    reversed.reserve(order.size());
    // Takes runs from the back and copies each one forwards: figures 9, 5, 5, 2 become 2, 5, 5, 9,
    // with the two 5s in the order they had. Here end is one past the run and start its first row.
    for (std::size_t end = order.size(); end > 0;) {
        std::size_t start = end - 1;
        while (start > 0 && sameKey(*order[start - 1], *order[start]))
            --start;
        reversed.insert(reversed.end(), order.begin() + static_cast<std::ptrdiff_t>(start),
                        order.begin() + static_cast<std::ptrdiff_t>(end));
        end = start;
    }
    return reversed;
}

} // namespace

// Returns a reference to a kept order or to a reversed one made once, valid while this object
// lives. Name is the one sort kept ascending, so its two directions are treated the opposite way
// to the figures'.
const std::vector<const TableRow*>& Publication::order(RankingSort sort, bool ascending) const
{
    // The rows keep names A to Z and the figures largest first; equal
    // figures in label order either way.
    const RankedRows& rows = *rows_;
    const std::vector<const TableRow*>* kept = nullptr;
    bool (*sameKey)(const TableRow&, const TableRow&) = nullptr;
    switch (sort) {
    case RankingSort::Median:
        kept = &rows.byMedian;
        sameKey = [](const TableRow& a, const TableRow& b) { return a.fpsTenths == b.fpsTenths; };
        break;
    case RankingSort::Reports:
        kept = &rows.byReports;
        sameKey = [](const TableRow& a, const TableRow& b) { return a.reports == b.reports; };
        break;
    case RankingSort::Latest:
        kept = &rows.byLatest;
        sameKey = [](const TableRow& a, const TableRow& b) { return a.latestMs == b.latestMs; };
        break;
    case RankingSort::Name:
        if (ascending)
            return rows.byName;
        kept = &rows.byName;
        sameKey = [](const TableRow&, const TableRow&) { return false; }; // labels are unique
        break;
    }
    if (sort != RankingSort::Name && !ascending)
        return *kept;
    // The enumerator's value picks both the flag and the vector, so a new RankingSort value needs
    // room in both arrays.
    const auto index = static_cast<std::size_t>(sort);
    std::call_once(reversedMade_[index], [&] { reversed_[index] = RunsReversed(*kept, sameKey); });
    return reversed_[index];
}

namespace {

// One page of `order` as asked: the rows that match the search.
template <typename Row, typename Slice, typename RankOf>
Slice SliceOf(const std::vector<const Row*>& order, const RankingQuery& query, RankOf rankOf)
{
    const std::vector<std::string> terms = SearchTerms(query.search);
    Slice slice;
    std::vector<const Row*> matching;
    // Points at the full order and moves to the filtered copy only when there are terms, so a page
    // without a search copies no more than its own rows.
    const std::vector<const Row*>* rows = &order;
    if (!terms.empty()) {
        for (const Row* row : order)
            if (MatchesTerms(row->searchName, terms))
                matching.push_back(row);
        rows = &matching;
    }
    slice.matching = rows->size();
    // Rounds up: with a page size of 50, 101 matches make 3 pages. No match still makes one empty
    // page, which keeps the clamp's range valid.
    slice.pages = std::max<std::size_t>(1, (slice.matching + RankingPageSize - 1) / RankingPageSize);
    // A page of 0 becomes the first and one past the end the last, so the query's page number
    // needs no check beforehand.
    slice.page = std::clamp<std::size_t>(query.page, 1, slice.pages);
    const std::size_t first = (slice.page - 1) * RankingPageSize;
    for (std::size_t i = first; i < std::min(first + RankingPageSize, rows->size()); ++i) {
        slice.rows.push_back((*rows)[i]);
        // The rank is the place in the whole ranking by median, not in this page, so a search or
        // another sort does not renumber the rows.
        slice.ranks.push_back(rankOf(*(*rows)[i]));
    }
    return slice;
}

} // namespace

RankingSlice Publication::slice(const RankingQuery& query) const
{
    return SliceOf<TableRow, RankingSlice>(order(query.sort, query.ascending), query,
                                           [&](const TableRow& row) { return rows_->rankOf(row); });
}

// The same scheme as order, over the processor rows and with once flags and vectors of its own.
const std::vector<const ProcessorRow*>& Publication::processorOrder(RankingSort sort, bool ascending) const
{
    const RankedProcessors& rows = *processors_;
    const std::vector<const ProcessorRow*>* kept = nullptr;
    bool (*sameKey)(const ProcessorRow&, const ProcessorRow&) = nullptr;
    switch (sort) {
    case RankingSort::Median:
        kept = &rows.byMedian;
        sameKey = [](const ProcessorRow& a, const ProcessorRow& b) {
            return a.figures.medianTenths == b.figures.medianTenths;
        };
        break;
    case RankingSort::Reports:
        kept = &rows.byReports;
        sameKey = [](const ProcessorRow& a, const ProcessorRow& b) { return a.figures.reports == b.figures.reports; };
        break;
    case RankingSort::Latest:
        kept = &rows.byLatest;
        sameKey = [](const ProcessorRow& a, const ProcessorRow& b) { return a.figures.latestMs == b.figures.latestMs; };
        break;
    case RankingSort::Name:
        if (ascending)
            return rows.byName;
        kept = &rows.byName;
        // No two rows count as equal, so each run is a single row and the order is simply turned
        // round.
        sameKey = [](const ProcessorRow&, const ProcessorRow&) { return false; };
        break;
    }
    if (sort != RankingSort::Name && !ascending)
        return *kept;
    const auto index = static_cast<std::size_t>(sort);
    std::call_once(processorsReversedMade_[index], [&] { processorsReversed_[index] = RunsReversed(*kept, sameKey); });
    return processorsReversed_[index];
}

ProcessorSlice Publication::processorSlice(const RankingQuery& query) const
{
    return SliceOf<ProcessorRow, ProcessorSlice>(processorOrder(query.sort, query.ascending), query,
                                                 [&](const ProcessorRow& row) { return processors_->rankOf(row); });
}

std::size_t Publication::machinesBelow(int64_t tenths) const
{
    // The ranking is fastest first: the rows below `tenths` are its tail.
    const auto first = std::partition_point(ranking().begin(), ranking().end(),
                                            [&](const TableRow* row) { return row->fpsTenths >= tenths; });
    // For rows at 900, 800 and 700 and tenths 800 this gives 1: a row exactly at tenths is not
    // below it.
    return static_cast<std::size_t>(ranking().end() - first);
}

std::shared_ptr<const CachedAnswer> Publication::cached(const std::string& key) const
{
    // Readers share the lock. The returned pointer keeps the answer alive after the lock is gone.
    std::shared_lock lock(cacheMutex_);
    const auto found = cache_.find(key);
    return found == cache_.end() ? nullptr : found->second;
}

void Publication::keep(const std::string& key, std::shared_ptr<const CachedAnswer> answer) const
{
    // Enough for the pages people look at between two changes; past it, the
    // rest is made for each request.
    constexpr std::size_t MostKept = 2048;
    std::unique_lock lock(cacheMutex_);
    // The size is tested under the same exclusive lock as the insertion, so the limit holds with
    // several writers. emplace keeps an answer already there: of two threads that made the same
    // page, the first to arrive stays.
    if (cache_.size() < MostKept)
        cache_.emplace(key, std::move(answer));
}

} // namespace tachyra::server
