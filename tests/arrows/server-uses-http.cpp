// Must compile: the rest of the server builds on the HTTP side.
#include "http/HttpServer.h"
#include "server/Routes.h"
