#pragma once
// Whether a downloaded file may replace the one the program has: a server's
// error page, an empty answer or a table that Compare cannot draw must not
// take the place of a good file.
#include <string>
#include <string_view>

namespace tachyra {

// A results table the program can use: not empty, no NUL, within the caps of
// report/TableLimits.h, and every row takes apart with a frame rate that
// ParseNumber reads and a label that ends with ")".
bool UsableResultsTable(std::string_view body);

// "" when a table is within the caps of report/TableLimits.h (bytes, rows,
// bytes of a row); else which cap it goes over. For a table on disk, which
// gets the same caps as a download.
std::string WhyTableIsOverCaps(std::string_view table);

// An information text the log view can show: plain text within
// MaxInformationTextBytes, not empty and not blank; no NUL nor other control
// character than tab, line feed, form feed and carriage return (a binary
// file, or escape sequences); not markup (a web page begins with "<", also
// after a byte order mark, and names its <html> or <!DOCTYPE>) and no JSON
// document (an API's answer).
bool UsableInformationText(std::string_view body);

} // namespace tachyra
