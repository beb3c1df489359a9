#pragma once
// One benchmark run without windows, exactly as the desktop's Start runs it,
// with the log shown on standard output and messages on standard error.
namespace tachyra::cli {

// The exit status: 0 for a finished run with a result, 1 otherwise, or the
// interrupt's status when Ctrl-C or a termination request stopped the run.
int RunHeadlessBenchmark();

} // namespace tachyra::cli
