// Must not compile: the client's results know nothing of the windows above them.
#include "desktop/MainWindowLogic.h"
