#pragma once
// Where --json and --csv write, looked at before the first run, so that a
// series is not lost at its end: two different files (or standard output,
// "-", for one of them), each one that can be written where the user pointed
// it, and none of them one of the program's own files.
#include "cli/Options.h"

#include <string>
#include <string_view>

namespace tachyra::cli {

// "" when both exports can be written where they go; else why not.
std::string ExportTargetsError(const Options& options);

// "" when no export would write over one of the program's own files, also
// through a link or as another name of the same file: this machine's report,
// anything in the x264 folder (the encoder, the clip, the result files, the
// information text), the programs; else which. In the program folder, once
// the machine's label is known.
std::string ExportOwnFilesError(const Options& options);
// The same for one export, `option` ("--json" or "--csv") naming `path`:
// also right before the export is written, since a link may have been put at
// `path` while the runs went on.
std::string ExportOwnFileError(std::string_view option, const std::string& path);

} // namespace tachyra::cli
