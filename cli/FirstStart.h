#pragma once
// tachyra-cli as installed: before the run it moves into the user's own
// program folder, making it first when needed, with the making of the clip
// shown as one progress line.
#include "cli/Options.h"

#include <optional>

namespace tachyra::cli {

// Nothing when the run may go on (in the user's folder or, not installed, in
// the current one); otherwise the exit status. Export paths given relative to
// the directory the user started in are made absolute first.
std::optional<int> EnterUserProgramFolder(Options& options);

} // namespace tachyra::cli
