// Must not compile: downloads and uploads run in the caller's process and
// start no programs.
#include "platform/process/Process.h"
