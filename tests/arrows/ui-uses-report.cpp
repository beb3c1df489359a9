// Must compile: the log view builds on the report's wrapped text.
#include "report/Report.h"
#include "ui/LogView.h"
