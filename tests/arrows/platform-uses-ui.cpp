// Must not compile: the operating-system layer sees nothing above it.
#include "ui/LogView.h"
