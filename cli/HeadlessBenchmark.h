#pragma once
// Benchmark runs without windows, each exactly as the desktop's Start runs
// it, with the log shown on standard output and messages on standard error.
#include "cli/Options.h"

namespace tachyra::cli {

// One run, or with the series options a series of runs followed by their
// statistics, run conditions and exports. The exit status: 0 when every run
// finished with a result (and every export was written), 1 otherwise, or the
// interrupt's status when Ctrl-C or a termination request stopped the runs.
int RunHeadlessBenchmark(const Options& options = {});

} // namespace tachyra::cli
