// Must not compile: the windows' logic knows none of the front ends that bind to it.
#include "app/Unit1.h"
