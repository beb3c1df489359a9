// Must compile: the same mechanism lets an include along the arrows through.
#include "bench/BenchmarkRun.h"
#include "results/ResultFiles.h"
