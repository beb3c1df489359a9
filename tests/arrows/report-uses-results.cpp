// Must not compile: the report's format knows nothing of the client's result files.
#include "results/ResultFiles.h"
