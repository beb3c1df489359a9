// Must not compile: publishing builds the table and its answers; the routes
// and pages that show them are the site's, above it.
#include "site/SitePages.h"
