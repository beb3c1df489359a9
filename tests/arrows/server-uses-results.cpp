// Must not compile: the results server reads reports through report/ alone.
#include "results/Submission.h"
