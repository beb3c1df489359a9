// The upload (an HTTP POST and its answer) through the system's HTTP
// interface, against a real HTTP server on 127.0.0.1.
#include "Check.h"
#include "support/HttpTestServer.h"

#include "platform/transfer/Upload.h"

#include <cstdio>

using namespace tachyra;
using namespace tachyra::test;

TEST_CASE(postSendsTheBodyAndReadsTheAnswer)
{
    HttpTestServer server;
    REQUIRE(server.started());
    const std::string report = std::string("label\r\n\xe4", 8) + std::string(1, '\0') + "Verification Code: 00\r\n";
    const PostAnswer accepted = PostToUrl(server.url() + "/post/accepted/reports", report, "text/plain");
    CHECK(accepted.answered);
    CHECK_EQ(accepted.status, 201L);
    CHECK(accepted.body.find("\"status\":\"accepted\"") != std::string::npos);
    CHECK_EQ(server.lastPost().body, report);
    CHECK_EQ(server.lastPost().contentType, std::string("text/plain"));

    const PostAnswer limited = PostToUrl(server.url() + "/post/rate-limited/reports", report, "text/plain");
    CHECK_EQ(limited.status, 429L);
    CHECK_EQ(limited.retryAfter, std::string("42"));
}

TEST_CASE(postFailsClearly)
{
    HttpTestServer server;
    REQUIRE(server.started());
    const int closedPort = HttpTestServer::ClosedPort();
    const PostAnswer closed = PostToUrl("http://127.0.0.1:" + std::to_string(closedPort) + "/reports", "x", "text/plain");
    CHECK(!closed.answered);
    // The cause, where, and what to check, in the program's words; WinHTTP's code after them.
    const std::string where = "127.0.0.1 port " + std::to_string(closedPort);
    CHECK(closed.failure.find("no connection could be made to " + where + ": check that the server runs there") == 0);
    CHECK(closed.failure.find("(WinHTTP error 12029") != std::string::npos);
    std::printf("    nobody listening: %s\n", closed.failure.c_str());
    const PostAnswer file = PostToUrl("file:///C:/windows/win.ini", "x", "text/plain");
    CHECK(!file.answered);
    CHECK_EQ(file.failure, std::string("the address is no http:// or https:// address: check it"));
    // An answer beyond the cap is no answer.
    DownloadLimits small;
    small.maxBytes = 10;
    const PostAnswer large = PostToUrl(server.url() + "/post/accepted/reports", "x", "text/plain", small);
    CHECK(!large.answered);
    CHECK(large.failure.find("is larger than 10 bytes") != std::string::npos);
    // https to this plain server: whatever Wine's TLS makes of the answer, it is told in words.
    const std::string secure = "https://127.0.0.1:" + std::to_string(server.port()) + "/post/accepted/reports";
    const PostAnswer plain = PostToUrl(secure, "x", "text/plain", small);
    CHECK(!plain.answered);
    CHECK(plain.failure.find("127.0.0.1 port " + std::to_string(server.port())) != std::string::npos);
    std::printf("    https to a plain server: %s\n", plain.failure.c_str());
}
