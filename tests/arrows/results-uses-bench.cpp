// Must not compile: the client's results do not lean on the run.
#include "bench/BenchmarkRun.h"
