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

// Where one report stands: among its machine's other reports, and among the
// other machines' medians. A percentage is nothing when there is nobody to
// compare with.
struct ReportStanding {
    std::size_t machineOthers = 0;
    std::size_t machineSlower = 0;
    std::size_t otherMachines = 0;
    std::size_t machinesSlower = 0;
    std::optional<int> machinePercent() const;
    std::optional<int> machinesPercent() const;
};

ReportStanding StandingOf(const ReportFacts& report, const std::vector<ReportFacts>& machineReports,
                          const Publication& publication);

// "2026-12-31 08:42 UTC"
std::string DateTimeText(int64_t ms);

} // namespace tachyra::server
