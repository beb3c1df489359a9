// Must compile: the windows' logic drives the run, the probe and the results.
#include "bench/BenchmarkSession.h"
#include "probe/MachineProbe.h"
#include "results/Submission.h"
