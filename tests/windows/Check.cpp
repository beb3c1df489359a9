/*
 * Runs the registered test cases in turn and makes printed lines and an exit status of their
 * failures. The registry is filled before main starts, by the static objects that TEST_CASE
 * defines. Fail and main share failuresInCase: main clears it before a body and reads it
 * afterwards, so a case passes when nothing called Fail meanwhile.
 */
#include "Check.h"
#include "Support.h"

#include <algorithm>
#include <chrono>
#include <cstring>

namespace tachyra::wintest {

namespace {
int failuresInCase = 0;
}

std::vector<TestCase>& Registry()
{
    // Built at the first call, because registrations in several source files run during static
    // initialisation, whose order across files is not fixed.
    static std::vector<TestCase> cases;
    return cases;
}

void Fail(const char* file, int line, const std::string& what)
{
    ++failuresInCase;
    const char* name = std::strrchr(file, '/');
    std::printf("    %s:%d: %s\n", name ? name + 1 : file, line, what.c_str());
    // Flushed at once, so the line is out even if the test case then crashes.
    std::fflush(stdout);
}

std::string Shown(const std::string& text)
{
    std::string shown = "\"";
    // Unsigned, so that a byte such as 0xff compares as 255 and is shown as \xff instead of being
    // negative.
    for (unsigned char c : text) {
        if (c == '\r')
            shown += "\\r";
        else if (c == '\n')
            shown += "\\n";
        else if (c == '"' || c == '\\')
            shown += std::string("\\") + static_cast<char>(c);
        else if (c < 32 || c >= 127) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", c);
            shown += escaped;
        } else
            shown.push_back(static_cast<char>(c));
        // Looked at after a whole byte is appended, so an escape is never cut in two.
        if (shown.size() > 400) {
            shown += "...";
            break;
        }
    }
    return shown + "\"";
}

} // namespace tachyra::wintest

// Runs every test case, or those named on the command line; "--child ..."
// makes this program a child that the process tests start.
int main(int argc, char** argv)
{
    using namespace tachyra::wintest;
    std::vector<std::string> args(argv + 1, argv + argc);
    if (!args.empty() && args.front() == "--child")
        return RunAsChild(std::vector<std::string>(args.begin() + 1, args.end()));

    int passed = 0;
    int failed = 0;
    for (const TestCase& test : Registry()) {
        if (!args.empty() && std::find(args.begin(), args.end(), test.name) == args.end())
            continue;
        failuresInCase = 0;
        const auto start = std::chrono::steady_clock::now();
        try {
            test.body();
        } catch (const std::exception& error) {
            Fail(__FILE__, __LINE__, std::string("unexpected exception: ") + error.what());
        } catch (...) {
            Fail(__FILE__, __LINE__, "unexpected exception");
        }
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        std::printf("%s %s (%.2f s)\n", failuresInCase == 0 ? "PASS" : "FAIL", test.name, seconds);
        std::fflush(stdout);
        (failuresInCase == 0 ? passed : failed)++;
    }
    std::printf("%d passed, %d failed\n", passed, failed);
    // A run where nothing passed also gives 1, for instance when the only name given matches no
    // test case.
    return failed == 0 && passed > 0 ? 0 : 1;
}
