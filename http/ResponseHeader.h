#pragma once
// The header of an answer, written by hand into a buffer that a connection
// keeps: no field container, no allocation once the buffer has grown. The
// lines and their order: status, Server, X-Content-Type-Options,
// Content-Type, the reply's own lines, Content-Length (not on a 304) and, when
// the version needs it to say so, Connection.
#include "http/Exchange.h"

#include <cstddef>
#include <string>

namespace tachyra::server {

// Replaces `out` with the header of `reply` to a request of HTTP `version`
// (10 for 1.0, 11 for 1.1), whose body is `bodySize` bytes.
void WriteResponseHeader(std::string& out, unsigned version, const Reply& reply, std::size_t bodySize, bool keepAlive);

} // namespace tachyra::server
