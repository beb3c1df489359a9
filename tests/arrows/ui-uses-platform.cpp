// Must not compile: the models make no calls into the operating system.
#include "platform/process/Process.h"
