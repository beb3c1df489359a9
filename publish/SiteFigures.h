#pragma once
// The figures the site shows of a machine and of one report, worked out once
// here so that its pages and its JSON say the same.
#include "publish/Publication.h"
#include "storage/Storage.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tachyra::server {

struct HistogramBin {
    int64_t fromTenths = 0; // the bin holds rates from here
    int64_t toTenths = 0;   // up to here, this one included for the last bin
    std::size_t unmarked = 0;
    std::size_t marked = 0;
};

struct MachineFigures {
    std::string label;
    std::size_t reports = 0; // published, marked or not
    std::size_t unmarked = 0;
    int64_t medianTenths = 0;      // as the ranking has it (of the senders' votes, StorageRules.h)
    bool medianOfUnmarked = false; // true when marked reports were left out of it
    std::size_t medianOf = 0;      // the reports that make it: each sender's first of a day
    int64_t minTenths = 0;         // over every report
    int64_t maxTenths = 0;
    double spreadPercent = 0;                 // coefficient of variation over every report
    std::vector<std::string> encoderVersions; // each once, newest first
    int64_t firstMs = 0;
    int64_t lastMs = 0;
    std::vector<HistogramBin> histogram;
};

inline constexpr std::size_t HistogramBins = 12; // at most

// `newestFirst` as Storage::machineReports gives them; at least one.
MachineFigures FiguresOf(const std::string& label, const std::vector<ReportFacts>& newestFirst);

// Reports of one kind taken together: of an encoder version, of a month.
struct GroupFigures {
    std::string key; // the version, or "2026-12"
    std::size_t reports = 0;
    int64_t medianTenths = 0;
    int64_t lowTenths = 0;
    int64_t highTenths = 0;
};

// A processor's page: the distribution of every report of its machines,
// the percentiles, frame rate against measured clock, the figures by
// encoder version and by month, and its machines.
struct ProcessorPageFigures {
    std::string processor;
    MachineFigures all; // over every report of its machines: the histogram, the lowest and highest
    std::vector<std::pair<int, int64_t>> percentiles; // {5, tenths}, {10, ...}: of the unmarked reports, else all
    bool percentilesOfUnmarked = false;
    std::vector<GroupFigures> byVersion; // most reports first
    std::vector<GroupFigures> byMonth;   // oldest first
    struct Point {
        double ghz = 0;
        int64_t fpsTenths = 0;
        bool marked = false;
    };
    std::vector<Point> points;
    struct Machine {
        std::string label;
        std::string clock; // "3.41", "" when the label has none
        std::size_t reports = 0;
        int64_t medianTenths = 0; // as the ranking has it
    };
    std::vector<Machine> machines; // fastest first
};

// `machines`: each label with its reports newest first (Storage::machineReports).
ProcessorPageFigures ProcessorPageFiguresOf(const std::string& processor,
                                            const std::vector<std::pair<std::string, std::vector<ReportFacts>>>& machines,
                                            const Publication& publication);

// Where one report stands: among its machine's other reports, among its
// processor's other reports, and among the other machines' and processors'
// medians. A percentage is nothing when there is nobody to compare with.
struct ReportStanding {
    std::size_t machineOthers = 0;
    std::size_t machineSlower = 0;
    std::size_t otherMachines = 0;
    std::size_t machinesSlower = 0;
    std::size_t processorOthers = 0;
    std::size_t processorSlower = 0;
    std::size_t otherProcessors = 0;
    std::size_t processorsSlower = 0;
    std::optional<int> machinePercent() const;
    std::optional<int> machinesPercent() const;
    std::optional<int> processorPercent() const;
    std::optional<int> processorsPercent() const;
};

// `processorRates`: the frame rates of every published report of its
// processor, this one among them.
ReportStanding StandingOf(const ReportFacts& report, const std::vector<ReportFacts>& machineReports,
                          const std::vector<int64_t>& processorRates, const Publication& publication);
// The same without its processor's reports (none to compare with there).
inline ReportStanding StandingOf(const ReportFacts& report, const std::vector<ReportFacts>& machineReports,
                                 const Publication& publication)
{
    return StandingOf(report, machineReports, {}, publication);
}
// Among the processors' medians only, as a submission's answer says it:
// how many other processors there are and how many are slower.
std::pair<std::size_t, std::size_t> AmongProcessors(const std::string& label, int64_t fpsTenths,
                                                    const Publication& publication);

// "2026-12-31 08:42 UTC"
std::string DateTimeText(int64_t ms);

} // namespace tachyra::server
