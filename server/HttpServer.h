#pragma once
// The HTTP side: asynchronous connections on a few threads, so that an idle
// connection costs no thread; caps on the header, the body and the number of
// connections; time-outs for reading and writing; one log line per request.
#include "server/Routes.h"

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>

namespace tachyra::server {

struct HttpLimits {
    std::size_t headerBytes = 8 * 1024;
    std::size_t bodyBytes = 64 * 1024;
    std::size_t connections = 4096;
    std::chrono::milliseconds timeout{10000};  // to read a request, to write an answer, idle
    std::string trustedProxy;  // its X-Forwarded-For names the sender; "" trusts none
};

class HttpServer {
public:
    // Binds and listens; throws std::runtime_error with the reason.
    HttpServer(const std::string& host, const std::string& port, Routes& routes, HttpLimits limits);
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    std::string address() const;  // "127.0.0.1:8080", the port as bound

    // Serves on `threads` threads until SIGTERM or SIGINT; then stops
    // accepting, closes idle connections, lets running requests finish.
    void run(int threads);

    struct State;  // shared with the connections; defined in the source

private:
    std::shared_ptr<State> state_;
};

} // namespace tachyra::server
