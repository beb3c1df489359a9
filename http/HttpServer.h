#pragma once
// The HTTP side: asynchronous connections on a few threads, so that an idle
// connection costs no thread; caps on the header, the body, the number of
// connections and those of one address; time-outs for reading and writing;
// one log line per request, and a bounded number for refused connections.
#include "http/Exchange.h"
#include "net/SenderAddress.h"

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>

namespace tachyra::server {

struct HttpLimits {
    std::size_t headerBytes = 8 * 1024;
    std::size_t bodyBytes = 64 * 1024;
    std::size_t connections = 4096;
    // Of one address (ConnectionGroup); a trusted proxy's are not counted.
    std::size_t connectionsPerAddress = 256;
    std::chrono::milliseconds timeout{10000}; // to read a request, to write an answer, idle
    TrustedProxies trustedProxies;            // their X-Forwarded-For names the sender
};

class HttpServer {
public:
    // Binds and listens; throws std::runtime_error with the reason. Every
    // request read is handed to `handler`, on the connection's thread.
    HttpServer(const std::string& host, const std::string& port, Handler handler, HttpLimits limits);
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    std::string address() const; // "127.0.0.1:8080", the port as bound

    // Serves on `threads` threads until SIGTERM or SIGINT; then stops
    // accepting, closes idle connections, lets running requests finish.
    // SIGHUP is logged and changes nothing: the log is standard error.
    void run(int threads);

    struct State; // shared with the connections; defined in the source

private:
    std::shared_ptr<State> state_;
};

} // namespace tachyra::server
