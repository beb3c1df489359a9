/*
 * Turns a series' frame rates into its figures and decides whether an open-ended series goes on.
 * The rates stay in run order and only copies are sorted, so an index found here still names a
 * run. The decision recomputes everything from the rates on each call, and no state is kept
 * between calls.
 */
#include "bench/RunStatistics.h"

#include <algorithm>
#include <cmath>

namespace tachyra {

std::size_t MedianRunIndex(const std::vector<double>& rates)
{
    if (rates.empty())
        return 0;
    std::vector<double> sorted = rates;
    std::sort(sorted.begin(), sorted.end());
    // Halving n - 1 takes the lower middle: index 1 of four rates. It is a measured rate, not an
    // average, so the exact comparison in the search below finds it.
    const double median = sorted[(sorted.size() - 1) / 2];
    return static_cast<std::size_t>(std::find(rates.begin(), rates.end(), median) - rates.begin());
}

RunStatistics ComputeRunStatistics(const std::vector<double>& rates)
{
    RunStatistics statistics;
    statistics.count = rates.size();
    if (rates.empty())
        return statistics;

    long double sum = 0;
    for (double rate : rates)
        sum += rate;
    const long double mean = sum / static_cast<long double>(rates.size());
    statistics.mean = static_cast<double>(mean);

    std::vector<double> sorted = rates;
    std::sort(sorted.begin(), sorted.end());
    statistics.minimum = sorted.front();
    statistics.maximum = sorted.back();
    const std::size_t middle = sorted.size() / 2;
    statistics.median = sorted.size() % 2 == 1
                            ? sorted[middle]
                            : static_cast<double>((static_cast<long double>(sorted[middle - 1]) + sorted[middle]) / 2);
    statistics.medianRun = MedianRunIndex(rates);

    if (rates.size() >= 2) {
        long double squares = 0;
        for (double rate : rates)
            squares += (rate - mean) * (rate - mean);
        const long double deviation = std::sqrt(squares / static_cast<long double>(rates.size() - 1));
        statistics.standardDeviation = static_cast<double>(deviation);
        if (mean != 0)
            statistics.coefficientOfVariation = static_cast<double>(deviation / std::fabs(mean));
    }
    return statistics;
}

bool SpreadAboveLimit(const RunStatistics& statistics)
{
    // A missing coefficient, as after a single run, counts as not above the limit.
    return statistics.coefficientOfVariation && *statistics.coefficientOfVariation > AutoSpreadLimit;
}

bool AutoWantsAnotherRun(const std::vector<double>& rates)
{
    if (rates.size() < AutoFirstRuns)
        return true;
    if (rates.size() >= AutoMostRuns)
        return false;
    // Rates of 100, 100 and 110 give a coefficient of about 0.056, so a fourth run follows; at
    // four the even count alone asks for a fifth.
    if (rates.size() % 2 == 0)
        return true;
    return SpreadAboveLimit(ComputeRunStatistics(rates));
}

} // namespace tachyra
