#pragma once
// Where --json and --csv write, looked at before the first run, so that a
// series is not lost at its end: two different files (or standard output,
// "-", for one of them), each one that can be put in place.
#include "cli/Options.h"

#include <string>

namespace tachyra::cli {

// "" when both exports can be written where they go; else why not.
std::string ExportTargetsError(const Options& options);

} // namespace tachyra::cli
