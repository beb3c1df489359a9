// Must not compile: files and folders are the bottom of the system layer and
// know nothing of processes.
#include "platform/process/Process.h"
