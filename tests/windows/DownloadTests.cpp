// The download through the system's HTTP interface, against a real HTTP server
// on 127.0.0.1.
#include "Check.h"
#include "Support.h"
#include "support/HttpTestServer.h"

#include "platform/transfer/Download.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

using namespace tachyra;
using namespace tachyra::wintest;

namespace {

// One server serves all the cases here: it is made at the first call and lives until the program
// ends. Each case asks started() first, because without a server the cases that expect a failure
// would pass for the wrong reason.
HttpTestServer& Server()
{
    static HttpTestServer server;
    return server;
}

// Uses the steady clock, so a change of the system time during a test cannot falsify the limits
// checked with it.
double SecondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Everything in `folder` but `keep`: a temporary file left behind shows here.
std::vector<std::string> OtherFiles(const std::string& folder, const std::string& keep)
{
    std::vector<std::string> names = FileNames(folder);
    // remove only moves the names to keep to the front; erase then cuts off the rest.
    names.erase(std::remove(names.begin(), names.end(), keep), names.end());
    return names;
}

} // namespace

TEST_CASE(downloadWritesTheBodyExactly)
{
    REQUIRE(Server().started());
    struct Case {
        const char* path;
        std::string expected;
    };
    const Case cases[] = {
        {"/test/body", HttpTestServer::TestBody()},
        {"/test/redirect", HttpTestServer::TestBody()},
        {"/test/empty", ""},
        {"/test/identity", HttpTestServer::TestBody()},
    };
    for (const Case& c : cases) {
        TempFolder folder;
        const std::string target = folder.file("Results.update");
        // Gives each download something to replace. Bytes left over from the older table would
        // show in the comparison, most plainly for the empty body, which has to leave an empty
        // file.
        WriteBytes(target, "an older table\r\n");
        CHECK(DownloadToFile(Server().url() + c.path, target));
        CHECK_EQ(ReadBytes(target), c.expected);
        CHECK(OtherFiles(folder.path(), "Results.update").empty());
    }
}

TEST_CASE(failedDownloadLeavesTheTargetAlone)
{
    REQUIRE(Server().started());
    struct Case {
        std::string url;
        std::uint64_t maxBytes;
    };
    // The size limit is 1048576 bytes except in two cases. The endless body has to be cut at
    // 262144 bytes, and /test/body, which the case above fetches whole, fails here because only
    // 100 bytes are allowed.
    const Case cases[] = {
        {Server().url() + "/test/404", 1 << 20},
        {Server().url() + "/test/500", 1 << 20},
        {Server().url() + "/test/truncated", 1 << 20},
        {Server().url() + "/test/endless", 256 * 1024},
        {Server().url() + "/test/body", 100},
        {Server().url() + "/test/redirect-loop", 1 << 20},
        {Server().url() + "/test/redirect-file", 1 << 20},
        {Server().url() + "/test/redirect-other-host", 1 << 20},
        {Server().url() + "/test/html", 1 << 20},
        {Server().url() + "/test/gzip", 1 << 20},
        {"http://127.0.0.1:" + std::to_string(HttpTestServer::ClosedPort()) + "/Results.txt", 1 << 20},
        {"file:///C:/windows/win.ini", 1 << 20},
        {"not an address", 1 << 20},
    };
    for (const Case& c : cases) {
        TempFolder folder;
        const std::string target = folder.file("Readme.txt");
        // The explicit length keeps the text from ending at its inner \0. The 24 bytes are 16 for
        // the words, 2 for \r\n, 1 for \0, 4 for "kept" and 1 for the literal's closing zero.
        const std::string before = std::string("the earlier text\r\n\0kept", 24);
        WriteBytes(target, before);
        DownloadLimits limits;
        limits.totalTimeoutSeconds = 10;
        limits.maxBytes = c.maxBytes;
        const auto start = std::chrono::steady_clock::now();
        const bool fetched = DownloadToFile(c.url, target, {}, limits).ok();
        // Names the address, since the failed check below prints the same text and line for each
        // case.
        if (fetched)
            std::printf("    %s was fetched\n", c.url.c_str());
        CHECK(!fetched);
        // Below the total limit of 10 seconds, so a case that merely ran into the time-out would
        // not pass for a proper refusal.
        CHECK(SecondsSince(start) < 9);
        CHECK(ReadBytes(target) == before);
        CHECK(OtherFiles(folder.path(), "Readme.txt").empty());
    }
}

TEST_CASE(failedDownloadLeavesNoTargetWhereThereWasNone)
{
    REQUIRE(Server().started());
    TempFolder folder;
    CHECK(!DownloadToFile(Server().url() + "/test/404", folder.file("Results.update")));
    // Not even a temporary file may remain beside the target that was never made.
    CHECK(FileNames(folder.path()).empty());
}

TEST_CASE(otherHostOfTheRedirectIsReachable)
{
    // So that the redirect to another host above fails for the host alone.
    REQUIRE(Server().started());
    TempFolder folder;
    const std::string url = Server().url();
    CHECK(DownloadToFile("http://localhost:" + url.substr(url.rfind(':') + 1) + "/test/body",
                         folder.file("Results.update")));
}

TEST_CASE(refusedBodyLeavesTheTargetAlone)
{
    REQUIRE(Server().started());
    TempFolder folder;
    const std::string target = folder.file("Results.update");
    WriteBytes(target, "kept\r\n");
    std::string seen;
    const auto refuse = [&](std::string_view body) {
        // Copies the bytes into seen, because the view is only a reference to memory owned by the
        // download.
        seen = body;
        return false;
    };
    CHECK(!DownloadToFile(Server().url() + "/test/redirect", target, {}, {}, refuse));
    // The check saw the whole body of the final answer.
    CHECK(seen == HttpTestServer::TestBody());
    CHECK_EQ(ReadBytes(target), std::string("kept\r\n"));
    CHECK(OtherFiles(folder.path(), "Results.update").empty());
}

TEST_CASE(serverThatNeverAnswersIsCutAtTheTimeOut)
{
    REQUIRE(Server().started());
    TempFolder folder;
    const std::string target = folder.file("Results.update");
    WriteBytes(target, "kept\r\n");
    DownloadLimits limits;
    limits.connectTimeoutSeconds = 1;
    limits.totalTimeoutSeconds = 2;
    const auto start = std::chrono::steady_clock::now();
    CHECK(!DownloadToFile(Server().url() + "/test/never", target, {}, limits));
    // The total limit is 2 seconds; the rest is room for a slow machine, while a limit that was
    // ignored would still show.
    CHECK(SecondsSince(start) < 6);
    CHECK_EQ(ReadBytes(target), std::string("kept\r\n"));
    CHECK(OtherFiles(folder.path(), "Results.update").empty());
}

TEST_CASE(stopRequestEndsATransferPromptly)
{
    REQUIRE(Server().started());
    // Covers both waits a stop has to break: a body that arrives slowly and an answer that does
    // not come at all.
    for (const char* path : {"/test/slow", "/test/never"}) {
        TempFolder folder;
        const std::string target = folder.file("Results.update");
        WriteBytes(target, "kept\r\n");
        // Atomic because the stopper thread sets it while the download reads it through the
        // callback.
        std::atomic<bool> stop{false};
        std::thread stopper([&] {
            // Half a second lets the transfer get under way, so the stop meets it in progress; a
            // stop beforehand has its own case below.
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            stop = true;
        });
        const auto start = std::chrono::steady_clock::now();
        const bool fetched = DownloadToFile(Server().url() + path, target, [&] { return stop.load(); }).ok();
        const double seconds = SecondsSince(start);
        // Joined before stop goes out of scope, as the thread writes to it by reference;
        // destroying a thread not yet joined would also end the program.
        stopper.join();
        CHECK(!fetched);
        // Without the stop the slow body takes 50 s and the silent server 30 s.
        if (seconds >= 5)
            std::printf("    %s took %.1f s\n", path, seconds);
        CHECK(seconds < 5);
        CHECK_EQ(ReadBytes(target), std::string("kept\r\n"));
        CHECK(OtherFiles(folder.path(), "Results.update").empty());
    }
}

TEST_CASE(stopRequestedBeforehandFetchesNothing)
{
    REQUIRE(Server().started());
    TempFolder folder;
    // The same address downloads well in another case, so the callback, true from its first call,
    // accounts for the failure.
    CHECK(!DownloadToFile(Server().url() + "/test/body", folder.file("Results.update"), [] { return true; }));
    CHECK(FileNames(folder.path()).empty());
}

TEST_CASE(downloadIntoAMissingFolderFails)
{
    REQUIRE(Server().started());
    TempFolder folder;
    CHECK(!DownloadToFile(Server().url() + "/test/body", folder.file("no-such-folder\\Results.update")));
    // An empty listing also shows that the missing folder was not created along the way.
    CHECK(FileNames(folder.path()).empty());
}
