#pragma once
// A real HTTP server on 127.0.0.1 for the Windows tests, on a free port,
// stopped with the object. Fixed behaviours by path:
//   /body            200, TestBody(), with Content-Length
//   /empty           200, no body
//   /404, /500       that status, a short body
//   /truncated       200, Content-Length 100000, 1000 bytes, then the connection closes
//   /never           reads the request, never answers
//   /redirect        302 to /body
//   /redirect-loop   302 to itself
//   /redirect-file   302 to a file: address
//   /endless         200 without Content-Length, bytes until the client goes
//   /slow            200, Content-Length 1000000, one byte every 50 ms
//   /html            200, TestBody() as Content-Type text/html
//   /gzip            200, with Content-Encoding gzip
//   /identity        200, TestBody(), with Content-Encoding identity
//   /redirect-other-host  302 to /body on "localhost", this server by another name
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tachyra::wintest {

class HttpTestServer {
public:
    HttpTestServer();
    ~HttpTestServer();
    HttpTestServer(const HttpTestServer&) = delete;
    HttpTestServer& operator=(const HttpTestServer&) = delete;

    bool started() const { return port_ > 0; }
    // "http://127.0.0.1:<port>", without a trailing "/".
    std::string url() const;
    static std::string TestBody();
    // A port on 127.0.0.1 on which nothing listens.
    static int ClosedPort();

private:
    void acceptLoop();
    void serve(std::uintptr_t client);

    std::uintptr_t listener_;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::thread acceptor_;
    std::mutex mutex_;
    std::vector<std::uintptr_t> clients_;
    std::vector<std::thread> workers_;
};

} // namespace tachyra::wintest
