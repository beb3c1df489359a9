// Must not compile: storage speaks no HTTP; sender addresses it groups come
// from net/.
#include "http/Exchange.h"
