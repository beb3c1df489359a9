// Must not compile: reading a report makes no calls into the operating system.
#include "platform/files/FileSystem.h"
