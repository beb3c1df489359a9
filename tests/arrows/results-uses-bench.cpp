// Must not compile: the report check does not lean on the run.
#include "bench/BenchmarkRun.h"
