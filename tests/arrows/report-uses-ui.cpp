// Must not compile: the report's format knows no window model.
#include "ui/LogView.h"
