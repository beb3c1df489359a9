#pragma once
// A very small test harness for the Windows test program: named test cases,
// checks that report file, line and what failed, and a summary line.
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace tachyra::wintest {

struct TestCase {
    const char* name;
    std::function<void()> body;
};

std::vector<TestCase>& Registry();
// Counts a failed check of the running test case and prints it.
void Fail(const char* file, int line, const std::string& what);

struct Registration {
    Registration(const char* name, std::function<void()> body) { Registry().push_back({name, std::move(body)}); }
};

// Quoted bytes of a text, control characters escaped, for failure messages.
std::string Shown(const std::string& text);

} // namespace tachyra::wintest

#define WT_CONCAT2(a, b) a##b
#define WT_CONCAT(a, b) WT_CONCAT2(a, b)

// TEST_CASE(name) { ... } registers a test case.
#define TEST_CASE(name)                                                                                                \
    static void WT_CONCAT(TestBody_, name)();                                                                          \
    static ::tachyra::wintest::Registration WT_CONCAT(registration_, name)(#name, WT_CONCAT(TestBody_, name));         \
    static void WT_CONCAT(TestBody_, name)()

// CHECK(condition): on failure the test case goes on, counted as failed.
#define CHECK(condition)                                                                                               \
    do {                                                                                                               \
        if (!(condition))                                                                                              \
            ::tachyra::wintest::Fail(__FILE__, __LINE__, "CHECK(" #condition ")");                                     \
    } while (0)

// CHECK_EQ(actual, expected) for texts and numbers; shows both on failure.
#define CHECK_EQ(actual, expected)                                                                                         \
    do {                                                                                                                   \
        const auto& wtActual = (actual);                                                                                   \
        const auto& wtExpected = (expected);                                                                               \
        if (!(wtActual == wtExpected))                                                                                     \
            ::tachyra::wintest::Fail(__FILE__, __LINE__,                                                                   \
                                     "CHECK_EQ(" #actual ", " #expected "): " + ::tachyra::wintest::ShownValue(wtActual) + \
                                         " != " + ::tachyra::wintest::ShownValue(wtExpected));                             \
    } while (0)

// REQUIRE(condition): on failure the test case ends here.
#define REQUIRE(condition)                                                                                             \
    do {                                                                                                               \
        if (!(condition)) {                                                                                            \
            ::tachyra::wintest::Fail(__FILE__, __LINE__, "REQUIRE(" #condition ")");                                   \
            return;                                                                                                    \
        }                                                                                                              \
    } while (0)

namespace tachyra::wintest {

inline std::string ShownValue(const std::string& text) { return Shown(text); }
inline std::string ShownValue(const char* text) { return Shown(text); }
inline std::string ShownValue(bool value) { return value ? "true" : "false"; }
template <typename T>
std::string ShownValue(const T& value)
{
    return std::to_string(value);
}

} // namespace tachyra::wintest
