// Must not compile: the results server has no window models.
#include "ui/BackgroundTask.h"
