// Must not compile: the HTTP side is handed what answers; it includes none of
// the server's paths, pages or storage.
#include "site/Routes.h"
