// Must not compile: the run knows no front end.
#include "cli/Options.h"
