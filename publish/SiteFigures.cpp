/*
 * Reports are condensed into the numbers shown for a machine, a processor or a single report.
 * FiguresOf summarises one list of reports; ProcessorPageFiguresOf pools the lists of several
 * machines and passes the pool through it, adding percentiles and groups by version and month.
 * StandingOf sets one report against its machine, its processor and the medians of the others,
 * taking those medians from the Publication so that they agree with the ranking. Nothing is kept
 * between calls.
 */
#include "publish/SiteFigures.h"

#include "publish/ResultsTable.h"
#include "storage/StorageRules.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <tuple>

namespace tachyra::server {

namespace {

// With nothing to compare against there is no percentage, which differs from 0, the answer when
// none of the others is slower. The division rounds down, so 199 of 200 gives 99.
std::optional<int> Percent(std::size_t part, std::size_t whole)
{
    if (whole == 0)
        return std::nullopt;
    return static_cast<int>((part * 100) / whole); // "faster than 99 %" until it is faster than all
}

} // namespace

// The list must be newest first: the first and last times are read from its ends, and the encoder
// versions are listed in the order they are met. An empty list returns early with just the label
// and a count of 0, since the code below reads the first and last elements and divides by the
// count.
MachineFigures FiguresOf(const std::string& label, const std::vector<ReportFacts>& newestFirst)
{
    MachineFigures figures;
    figures.label = label;
    figures.reports = newestFirst.size();
    if (newestFirst.empty())
        return figures;
    std::vector<int64_t> all, unmarked;
    double sum = 0;
    for (const ReportFacts& report : newestFirst) {
        all.push_back(report.fpsTenths);
        if (report.marks.empty())
            unmarked.push_back(report.fpsTenths);
        sum += static_cast<double>(report.fpsTenths);
        if (std::find(figures.encoderVersions.begin(), figures.encoderVersions.end(), report.encoderVersion) ==
            figures.encoderVersions.end())
            figures.encoderVersions.push_back(report.encoderVersion);
    }
    std::sort(all.begin(), all.end());
    std::sort(unmarked.begin(), unmarked.end());
    figures.unmarked = unmarked.size();
    // As the ranking counts it: each sender's vote once (StorageRules.h).
    std::vector<ReportRows::Rate> rates;
    // Marked reports are passed on too, with their flag and vote, and MedianOf settles which rates
    // the median rests on. The lowest and highest rates and the spread below take every report,
    // marked or not.
    for (const ReportFacts& report : newestFirst)
        rates.push_back({report.fpsTenths, !report.marks.empty(), report.vote});
    std::sort(rates.begin(), rates.end(), [](const auto& a, const auto& b) { return a.fpsTenths < b.fpsTenths; });
    const MedianFigure median = MedianOf(rates);
    figures.medianOfUnmarked = median.unmarkedOnly;
    figures.medianOf = static_cast<std::size_t>(median.medianOf);
    figures.medianTenths = median.medianTenths;
    figures.minTenths = all.front();
    figures.maxTenths = all.back();
    // The spread is the sample standard deviation as a percentage of the mean. Rates of 90 and 110
    // have mean 100 and squares adding up to 200, so the root of 200 / 1 gives about 14.1. A
    // single report, or a mean of 0, gives 0.
    const double mean = sum / static_cast<double>(all.size());
    double squares = 0;
    for (const int64_t rate : all)
        squares += (static_cast<double>(rate) - mean) * (static_cast<double>(rate) - mean);
    figures.spreadPercent =
        all.size() > 1 && mean > 0 ? 100.0 * std::sqrt(squares / static_cast<double>(all.size() - 1)) / mean : 0.0;
    figures.lastMs = newestFirst.front().receivedMs;
    figures.firstMs = newestFirst.back().receivedMs;

    // Bins of equal width from the lowest to the highest rate, whole tenths.
    const int64_t range = figures.maxTenths - figures.minTenths;
    // There are never more bins than distinct tenths, and the width is rounded up so that they
    // cover the range. If HistogramBins were 10, rates from 100 to 125 would have range 25, width
    // 35 / 10 = 3 and 28 / 3 = 9 bins, the last from 124 to 125. When all rates are equal, the
    // range is 0 and there is one bin of width 1.
    const int64_t most = std::min<int64_t>(static_cast<int64_t>(HistogramBins), range + 1);
    const int64_t width = (range + most) / most;
    // As many bins of that width as reach the highest rate.
    const auto bins = static_cast<std::size_t>((range + width) / width);
    for (std::size_t i = 0; i < bins; ++i) {
        HistogramBin bin;
        bin.fromTenths = figures.minTenths + static_cast<int64_t>(i) * width;
        // The last bin ends at the highest rate, so it can be narrower than the others.
        bin.toTenths = i + 1 == bins ? figures.maxTenths : bin.fromTenths + width - 1;
        figures.histogram.push_back(bin);
    }
    for (const ReportFacts& report : newestFirst) {
        // The lowest rate was taken over these same reports, so the difference is never negative,
        // and the highest rate lands in the last bin. Each report is counted in one bin, so the
        // counts add up to the number of reports.
        const std::size_t i =
            std::min(bins - 1, static_cast<std::size_t>((report.fpsTenths - figures.minTenths) / width));
        ++(report.marks.empty() ? figures.histogram[i].unmarked : figures.histogram[i].marked);
    }
    return figures;
}

std::optional<int> ReportStanding::machinePercent() const { return Percent(machineSlower, machineOthers); }
std::optional<int> ReportStanding::machinesPercent() const { return Percent(machinesSlower, otherMachines); }
std::optional<int> ReportStanding::processorPercent() const { return Percent(processorSlower, processorOthers); }
std::optional<int> ReportStanding::processorsPercent() const { return Percent(processorsSlower, otherProcessors); }

// Returns how many other processors there are and how many of them are slower. The label's own
// processor is left out of both, and out of the second only if its median was counted there: with
// 10 processors, 6 of them below the rate and its own among those, the result is 9 and 5.
std::pair<std::size_t, std::size_t> AmongProcessors(const std::string& label, int64_t fpsTenths,
                                                    const Publication& publication)
{
    const RankedProcessors& processors = publication.processors();
    const ProcessorRow* own = processors.find(MachineProcessor(label));
    const std::size_t others = processors.byMedian.size() - (own ? 1 : 0);
    std::size_t slower = processors.below(fpsTenths);
    if (own && own->figures.medianTenths < fpsTenths)
        --slower;
    return {others, slower};
}

namespace {

// The groups come out in key order, as the map holds them. Each needs at least one rate, which the
// caller ensures by creating a group only when it adds a rate to it.
std::vector<GroupFigures> Grouped(std::map<std::string, std::vector<int64_t>> groups)
{
    std::vector<GroupFigures> figures;
    for (auto& [key, rates] : groups) {
        std::sort(rates.begin(), rates.end());
        figures.push_back({key, rates.size(), MedianTenths(rates), rates.front(), rates.back()});
    }
    return figures;
}

} // namespace

ProcessorPageFigures ProcessorPageFiguresOf(const std::string& processor,
                                            const std::vector<std::pair<std::string, std::vector<ReportFacts>>>& machines,
                                            const Publication& publication)
{
    ProcessorPageFigures figures;
    figures.processor = processor;
    std::vector<ReportFacts> every;
    std::vector<int64_t> all, unmarked;
    std::map<std::string, std::vector<int64_t>> versions, months;
    for (const auto& [label, reports] : machines) {
        ProcessorPageFigures::Machine machine{label, LabelClock(label), reports.size(), 0};
        if (const TableRow* row = publication.machine(label))
            machine.medianTenths = row->fpsTenths;
        figures.machines.push_back(machine);
        // A label without a readable clock gives 0 here; its reports then have no point in the
        // chart data but count in all the other figures.
        const double ghz = machine.clock.empty() ? 0.0 : std::strtod(machine.clock.c_str(), nullptr);
        for (const ReportFacts& report : reports) {
            every.push_back(report);
            all.push_back(report.fpsTenths);
            if (report.marks.empty())
                unmarked.push_back(report.fpsTenths);
            versions[report.encoderVersion].push_back(report.fpsTenths);
            // The first seven characters of a date such as 2026-12-31 are the year and month, so
            // the text order of the keys is also their order in time.
            months[IsoDate(report.receivedMs).substr(0, 7)].push_back(report.fpsTenths);
            if (ghz > 0)
                figures.points.push_back({ghz, report.fpsTenths, !report.marks.empty()});
        }
    }
    std::sort(figures.machines.begin(), figures.machines.end(), [](const auto& a, const auto& b) {
        return a.medianTenths != b.medianTenths ? a.medianTenths > b.medianTenths : a.label < b.label;
    });
    // The machines' lists were joined one after another, so the pool has to be put newest first
    // again for FiguresOf. The id settles equal times.
    std::sort(every.begin(), every.end(), [](const ReportFacts& a, const ReportFacts& b) {
        return a.receivedMs != b.receivedMs ? a.receivedMs > b.receivedMs : a.id > b.id;
    });
    figures.all = FiguresOf(processor, every);
    figures.percentilesOfUnmarked = !unmarked.empty();
    // Percentiles rest on the unmarked reports if there are any, otherwise on all of them;
    // percentilesOfUnmarked records which. Without reports the list stays empty.
    std::vector<int64_t>& of = unmarked.empty() ? all : unmarked;
    std::sort(of.begin(), of.end());
    if (!of.empty())
        for (const int percent : {5, 10, 25, 50, 75, 90, 95})
            figures.percentiles.emplace_back(percent, PercentileTenths(of, percent));
    figures.byVersion = Grouped(std::move(versions));
    // The groups arrive in order of version text, and the stable sort keeps that order among
    // versions with equally many reports.
    std::stable_sort(figures.byVersion.begin(), figures.byVersion.end(),
                     [](const GroupFigures& a, const GroupFigures& b) { return a.reports > b.reports; });
    figures.byMonth = Grouped(std::move(months));
    return figures;
}

// In each comparison an equal rate counts among the others but not among the slower ones.
ReportStanding StandingOf(const ReportFacts& report, const std::vector<ReportFacts>& machineReports,
                          const std::vector<int64_t>& processorRates, const Publication& publication)
{
    ReportStanding standing;
    for (const ReportFacts& other : machineReports) {
        if (other.id == report.id)
            continue;
        ++standing.machineOthers;
        standing.machineSlower += other.fpsTenths < report.fpsTenths;
    }
    // The report's own machine is taken out of both counts, as AmongProcessors does for the
    // processor. With 40 machines, 25 of them below the rate and its own among those, 39 others
    // remain and 24 are slower.
    const TableRow* own = publication.machine(report.label);
    standing.otherMachines = publication.ranking().size() - (own ? 1 : 0);
    standing.machinesSlower = publication.machinesBelow(report.fpsTenths);
    if (own && own->fpsTenths < report.fpsTenths)
        --standing.machinesSlower;
    // Itself is among its processor's rates once.
    bool self = false;
    // These rates carry no ids, so the first equal one is taken for the report itself; which of
    // several equals is skipped makes no difference. For a report at 1000 among 900, 1000 and
    // 1000, there are 2 others and 1 slower.
    for (const int64_t rate : processorRates) {
        if (!self && rate == report.fpsTenths) {
            self = true;
            continue;
        }
        ++standing.processorOthers;
        standing.processorSlower += rate < report.fpsTenths;
    }
    std::tie(standing.otherProcessors, standing.processorsSlower) =
        AmongProcessors(report.label, report.fpsTenths, publication);
    return standing;
}

std::string DateTimeText(int64_t ms)
{
    using namespace std::chrono;
    // Rounding goes towards the earlier time, so the time of day stays within 00:00 to 23:59 even
    // before 1970, and seconds are dropped: 86399999 ms reads 23:59.
    const sys_time<milliseconds> time{milliseconds(ms)};
    const auto day = floor<days>(time);
    const hh_mm_ss clock{floor<minutes>(time - day)};
    char text[24];
    std::snprintf(text, sizeof text, " %02d:%02d UTC", static_cast<int>(clock.hours().count()),
                  static_cast<int>(clock.minutes().count()));
    return IsoDate(ms) + text;
}

} // namespace tachyra::server
