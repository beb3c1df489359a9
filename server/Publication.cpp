/*
 * Builds one snapshot of the published results in the forms a client can ask for, and converts the
 * HTTP dates that go with it. The constructor writes the ranking out as the table text, hashes
 * that text into the entity tag, and lets the tag decide whether the previous snapshot's
 * modification time carries over. The web page and the JSON are not needed for that, so they are
 * made from the stored ranking when first asked for and shared from then on.
 */
#include "server/Publication.h"

#include "server/ContentKey.h"
#include "server/WebText.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>

namespace tachyra::server {

namespace {

// Sunday comes first because HttpDate indexes this array with weekday::c_encoding(), which is 0
// for Sunday.
const char* const DayNames[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char* const MonthNames[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Writes two digits for each byte, high half first: the byte 0xA7 becomes "a7".
std::string HexOf(std::string_view bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    for (const char c : bytes) {
        hex += digits[(static_cast<unsigned char>(c) >> 4) & 0xF];
        hex += digits[static_cast<unsigned char>(c) & 0xF];
    }
    return hex;
}

} // namespace

std::string HttpDate(int64_t seconds)
{
    using namespace std::chrono;
    const sys_seconds time{std::chrono::seconds(seconds)};
    // Rounding down, not towards zero, keeps time - day between 0 and 86399 seconds even for times
    // before 1970.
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

int64_t ParseHttpDate(const std::string& text)
{
    char dayName[4] = {}, monthName[4] = {};
    int day = 0, year = 0, hour = 0, minute = 0, second = 0;
    // The widths in %3s leave room for the terminator in the four-byte arrays. Fewer than seven
    // converted fields means the text is not of this form.
    if (std::sscanf(text.c_str(), "%3s, %d %3s %d %d:%d:%d GMT", dayName, &day, monthName, &year, &hour, &minute,
                    &second) != 7)
        return -1;
    const auto month = std::find_if(std::begin(MonthNames), std::end(MonthNames),
                                    [&](const char* name) { return std::strcmp(name, monthName) == 0; });
    if (month == std::end(MonthNames))
        return -1;
    using namespace std::chrono;
    const year_month_day date{std::chrono::year(year), std::chrono::month(static_cast<unsigned>(month - MonthNames + 1)),
                              std::chrono::day(static_cast<unsigned>(day))};
    // Turns away days the calendar lacks, such as 31 Feb, before the conversion to a day count.
    if (!date.ok())
        return -1;
    return sys_days(date).time_since_epoch().count() * 86400 + hour * 3600 + minute * 60 + second;
}

Publication::Publication(std::vector<TableRow> ranking, std::size_t reportCount, std::size_t maxRows, int64_t nowMs,
                         const Publication* previous)
    : ranking_(std::move(ranking)), reportCount_(reportCount), maxRows_(maxRows)
{
    resultsText_ = std::make_shared<const std::string>(ResultsTableText(ranking_, maxRows_));
    // Twelve bytes of the hash give 24 hex digits. The quotes are stored as part of the tag, so it
    // can go into a header and be compared there as it stands.
    etag_ = "\"" + HexOf(Sha256(*resultsText_).substr(0, 12)) + "\"";
    if (previous && previous->etag_ == etag_) {
        lastModifiedSeconds_ = previous->lastModifiedSeconds_;
    } else {
        // HTTP dates carry whole seconds, so 5999 ms counts as 5.
        lastModifiedSeconds_ = nowMs / 1000;
    }
    lastModified_ = HttpDate(lastModifiedSeconds_);
}

std::size_t Publication::shownRows() const { return std::min(ranking_.size(), maxRows_); }

int Publication::rankOf(const std::string& label) const
{
    // The place in the ranking is the rank, and the search covers rows past maxRows_ too, so a
    // rank can be greater than shownRows().
    for (std::size_t i = 0; i < ranking_.size(); ++i)
        if (ranking_[i].label == label)
            return static_cast<int>(i + 1);
    return 0;
}

std::shared_ptr<const std::string> Publication::page() const
{
    // Requests share this object, so the first ones may come together: one builds the page and the
    // others wait for it. If the build throws, the flag stays unset and the next call tries again.
    std::call_once(pageMade_, [this] {
        const std::vector<TableRow> shown(ranking_.begin(), ranking_.begin() + static_cast<std::ptrdiff_t>(shownRows()));
        page_ = std::make_shared<const std::string>(RankingPage(shown, reportCount_));
    });
    return page_;
}

std::shared_ptr<const std::string> Publication::json() const
{
    std::call_once(jsonMade_, [this] {
        nlohmann::json rows = nlohmann::json::array();
        for (std::size_t i = 0; i < shownRows(); ++i) {
            const TableRow& row = ranking_[i];
            // A row of 1234 tenths gives the number 123.4 and the text "123.4". The label is
            // converted because dump() throws by default on text that is not UTF-8.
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

} // namespace tachyra::server
