// Must compile: the program builds on the site, and through it on the HTTP
// side.
#include "http/HttpServer.h"
#include "site/Routes.h"
