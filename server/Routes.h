#pragma once
// What the server answers to each request, apart from the connection it came
// on: the listed paths only, every answer to a submission in JSON with a
// "status". Browsers (an Accept header naming text/html) get the site's pages
// and HTML error pages; scripts get JSON, and a report's raw text at its
// address as before.
#include "server/BodyFile.h"
#include "server/StorageReaders.h"
#include "server/StorageWorker.h"

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace tachyra::server {

struct Request {
    std::string method;  // "GET", "HEAD", "POST", ...
    std::string target;  // as sent, query included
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

// A JSON answer {"status": status, "message": message}.
Reply ErrorReply(unsigned code, const std::string& status, const std::string& message);

class Routes {
public:
    Routes(StorageWorker& worker, StorageReaders& readers, std::string readme, std::string key);

    // Calls `done` once, at once or later from the storage thread or a reader's.
    void answer(const Request& request, std::function<void(Reply)> done);

private:
    Reply results(const Request& request) const;
    void submit(const Request& request, std::function<void(Reply)> done);
    // An answer made from storage on a reader's thread, kept with the
    // publication it was asked of when it is a success.
    void fromStorage(const Request& request, std::string key, std::shared_ptr<const Publication> publication,
                     std::function<Reply(Storage&, const Publication&)> make, std::function<void(Reply)> done);

    StorageWorker& worker_;
    StorageReaders& readers_;
    std::shared_ptr<const std::string> readme_;
    std::string key_;
};

} // namespace tachyra::server
