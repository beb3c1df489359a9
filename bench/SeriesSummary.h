#pragma once
// The text printed after a series of runs: each run's frame rate, the
// statistics, and the conditions the runs had.
#include "bench/SeriesRecord.h"

#include <string>

namespace tachyra {

// Lines ended by LF; the result line that closes the output is not part of
// it. The run conditions come only after a finished run.
std::string SeriesSummaryText(const SeriesRecord& series);

// The statistics and the stored run in one line (ended by LF), for --quiet.
std::string SeriesSummaryLine(const SeriesRecord& series);

} // namespace tachyra
