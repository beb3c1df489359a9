#pragma once
// A real HTTP server on 127.0.0.1 for one test, on a free port, stopped with
// the object; shared by the Linux and the Windows tests. Fixed behaviours by path:
//   /test/body            200, TestBody(), with Content-Length
//   /test/empty           200, no body
//   /test/404, /test/500  that status, a short body
//   /test/truncated       200, Content-Length 100000, 1000 bytes, then the connection closes
//   /test/never           reads the request, never answers (also every path below it,
//                         so that a server address ending in /test/never hangs its downloads)
//   /test/redirect        302 to /test/body
//   /test/redirect-loop   302 to itself
//   /test/redirect-file   302 to a file: address
//   /test/endless         200 without Content-Length, bytes until the client goes
//   /test/slow            200, Content-Length 1000000, one byte every 50 ms
//   /test/html            200, TestBody() as Content-Type text/html
//   /test/gzip            200, TestBody() gzipped, with Content-Encoding gzip
//   /test/identity        200, TestBody(), with Content-Encoding identity
//   /test/redirect-other-host  302 to /test/body on "localhost", this server by another name
// What does not begin as an HTTP request (a TLS handshake) gets 400 at once.
// Every other path is a file below the root folder, when one is given (404
// when there is none).
// POST answers with fixed JSON, as a results server would, by the path's
// second part (/post/<name>/reports, the body read by its Content-Length):
//   accepted      201 status "accepted", id 17, result, rank 3, rows 12
//   paged         as accepted, with the report's page "/reports/17"
//   held          202 "accepted", id 18, rank null, held for review with its reason
//   marked        as accepted, with conditions "known" and two marks
//   unconditioned as accepted, with conditions "not known" and no marks
//   standing      as accepted, with the run's standing among its processor's
//                 reports and among the processors
//   unranked      201 "accepted", rank null
//   duplicate     200 "duplicate", id 17, result, rank 3, rows 12
//   rejected      422 "rejected" with verdict and reason
//   too-large     413 "too large" with message
//   rate-limited  429 "rate limited", Retry-After: 42
//   unavailable   503 "unavailable" with message
//   html          200 an HTML page, no JSON
//   escape        201 "accepted" whose result holds an escape sequence
//   silent        reads the report, never answers
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tachyra::test {

class HttpTestServer {
public:
    explicit HttpTestServer(const std::string& rootFolder = {});
    ~HttpTestServer();
    HttpTestServer(const HttpTestServer&) = delete;
    HttpTestServer& operator=(const HttpTestServer&) = delete;

    bool started() const { return port_ > 0; }
    int port() const { return port_; }
    // "http://127.0.0.1:<port>", without a trailing "/".
    std::string url() const;
    // The bytes that /test/body answers with.
    static std::string TestBody();
    // A port on 127.0.0.1 on which nothing listens.
    static int ClosedPort();

    // What the last POST sent: its path, its Content-Type and its body.
    struct Post {
        std::string path;
        std::string contentType;
        std::string body;
    };
    Post lastPost() const;

private:
    void acceptLoop();
    void serve(std::intptr_t client);
    std::string fileResponse(const std::string& path) const;
    std::string postResponse(const std::string& path) const;

    std::string root_;
    std::intptr_t listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::thread acceptor_;
    mutable std::mutex mutex_;
    Post lastPost_;
    std::vector<std::intptr_t> clients_;
    std::vector<std::thread> workers_;
};

} // namespace tachyra::test
