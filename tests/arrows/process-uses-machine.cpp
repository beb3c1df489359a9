// Must not compile: starting programs does not depend on what the machine is.
#include "platform/machine/MachineInfo.h"
