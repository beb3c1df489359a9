// Must not compile: storage knows no route, page or form.
#include "site/Routes.h"
