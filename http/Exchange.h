#pragma once
// A request as the HTTP layer hands it on, the reply it sends back, and the
// handler between them: the HTTP layer knows no path, it calls the handler
// it was given with each request.
#include "http/BodyFile.h"

#include <nlohmann/json_fwd.hpp>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace tachyra::server {

struct Request {
    std::string method; // "GET", "HEAD", "POST", ...
    std::string target; // as sent, query included
    std::string body;
    // The client's address, an IPv6 one as its /64 (ConnectionGroup): what
    // the rate limit counts, so that one host's many addresses share a limit.
    std::string sender;
    std::string ifNoneMatch;
    std::string ifModifiedSince;
    std::string accept;
    std::string contentType;
};

struct Reply {
    unsigned status = 200;
    std::string contentType;
    std::shared_ptr<const std::string> body;
    std::vector<std::pair<std::string, std::string>> headers;
    // The body's bytes as a file to send from, for a body that many share.
    std::shared_ptr<const BodyFile> bodyFile = nullptr;
};

// Calls `done` once, at once or later from another thread.
using Handler = std::function<void(const Request& request, std::function<void(Reply)> done)>;

// A JSON answer of `body`; a byte that is no UTF-8 becomes U+FFFD.
Reply JsonReply(unsigned code, const nlohmann::json& body);
// A JSON answer {"status": status, "message": message}.
Reply ErrorReply(unsigned code, const std::string& status, const std::string& message);

} // namespace tachyra::server
