// The upload (an HTTP POST and its answer) through the system's HTTP
// interface, against a real HTTP server on 127.0.0.1.
#include "Check.h"
#include "support/HttpTestServer.h"

#include "platform/Upload.h"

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
    const PostAnswer closed =
        PostToUrl("http://127.0.0.1:" + std::to_string(HttpTestServer::ClosedPort()) + "/reports", "x", "text/plain");
    CHECK(!closed.answered);
    CHECK(!closed.failure.empty());
    CHECK(!PostToUrl("file:///C:/windows/win.ini", "x", "text/plain").answered);
    // An answer beyond the cap is no answer.
    DownloadLimits small;
    small.maxBytes = 10;
    CHECK(!PostToUrl(server.url() + "/post/accepted/reports", "x", "text/plain", small).answered);
}
