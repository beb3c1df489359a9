// Must compile: the site builds on publishing, storage and the HTTP side.
#include "http/Exchange.h"
#include "net/SenderAddress.h"
#include "publish/ResultsTable.h"
#include "storage/Storage.h"
