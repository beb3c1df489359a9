#pragma once
// The spread of repeated benchmark runs: mean, median, sample standard
// deviation and coefficient of variation of their frame rates, which run's
// result stands for the series, and when an open-ended series has enough runs.
#include <cstddef>
#include <optional>
#include <vector>

namespace tachyra {

struct RunStatistics {
    std::size_t count = 0;
    double mean = 0;
    double minimum = 0;
    double maximum = 0;
    // The middle rate; for an even count the mean of the two middle ones.
    double median = 0;
    // Sample standard deviation (divided by n - 1); none for a single run.
    std::optional<double> standardDeviation;
    // Standard deviation / mean as a fraction (0.02 is 2 %); none without a
    // deviation or with a mean of 0.
    std::optional<double> coefficientOfVariation;
    // The run whose result stands for the series (see MedianRunIndex).
    std::size_t medianRun = 0;
};

// The statistics of these frame rates, in run order; all zero for no rates.
RunStatistics ComputeRunStatistics(const std::vector<double>& rates);

// Index of the run whose rate is the median; for an even count the lower of
// the two middle rates. Of runs with that rate the first. 0 for no rates.
std::size_t MedianRunIndex(const std::vector<double>& rates);

// "auto": three runs first, then two more at a time while the coefficient of
// variation is above 2 %, up to nine in all. It stops at an odd count only, so
// that the stored run is the median itself.
inline constexpr std::size_t AutoFirstRuns = 3;
inline constexpr std::size_t AutoMostRuns = 9;
inline constexpr double AutoSpreadLimit = 0.02;

// Whether an "auto" series with these rates goes on with another run.
bool AutoWantsAnotherRun(const std::vector<double>& rates);
// Whether the rates spread more than the "auto" rule accepts.
bool SpreadAboveLimit(const RunStatistics& statistics);

} // namespace tachyra
