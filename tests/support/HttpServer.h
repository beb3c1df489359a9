#pragma once
// A real HTTP server on 127.0.0.1 for one test, on a free port, stopped with
// the object. It serves the files of a folder and the fixed behaviours under
// /test/ listed in http-test-server.py beside this file (a 200 body, 404, 500,
// a truncated body, a server that never answers, redirects, an endless body,
// an HTML answer, an encoded body).
#include <QProcess>

#include <string>

namespace tachyra::test {

class HttpServer {
public:
    // `rootFolder`, when given, is served for every path outside /test/.
    explicit HttpServer(const std::string& rootFolder = {});
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    bool started() const { return port_ > 0; }
    int port() const { return port_; }
    // "http://127.0.0.1:<port>", without a trailing "/".
    std::string url() const;

    // The bytes that /test/body answers with.
    static std::string testBody();

private:
    QProcess process_;
    int port_ = 0;
};

} // namespace tachyra::test
