// Must not compile: the run knows no front end.
#include "cli/RunSeries.h"
