// Must build: the machine's information reads the system's files through the
// files library.
#include "platform/files/TextFileRead.h"
