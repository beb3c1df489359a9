// Must not compile: storage keeps the reports; the table built from them is
// publishing's, above it.
#include "publish/ResultsTable.h"
