#include "platform/process/Terminal.h"

#include <unistd.h>

namespace tachyra {

bool StandardOutputIsTerminal() { return ::isatty(STDOUT_FILENO) == 1; }

bool StandardErrorIsTerminal() { return ::isatty(STDERR_FILENO) == 1; }

} // namespace tachyra
