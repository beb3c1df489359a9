#pragma once
// Whether a downloaded file may replace the one the program has: a server's
// error page, an empty answer or a table that Compare cannot draw must not
// take the place of a good file.
#include <string>
#include <string_view>

namespace tachyra {

// A results table the program can use: not empty, no NUL, within the caps of
// results/TableLimits.h, and every row takes apart with a frame rate that
// ParseNumber reads and a label that ends with ")".
bool UsableResultsTable(std::string_view body);

// "" when a table is within the caps of results/TableLimits.h (bytes, rows,
// bytes of a row); else which cap it goes over. For a table on disk, which
// gets the same caps as a download.
std::string WhyTableIsOverCaps(std::string_view table);

// An information text the log view can show: not empty, no NUL, and not
// markup (a web page begins with "<", and names its <html> or <!DOCTYPE>).
bool UsableInformationText(std::string_view body);

} // namespace tachyra
