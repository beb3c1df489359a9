#pragma once
// Environment variables set for one test, each given as "NAME=value"; the
// earlier values come back with the object. Children started meanwhile
// inherit them. And the proxy variables removed for the tests that talk HTTP.
// Shared by the Linux and the Windows tests.
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tachyra::test {

class ScopedEnvironment {
public:
    explicit ScopedEnvironment(const std::vector<std::string>& assignments);
    ~ScopedEnvironment();
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> earlier_;
};

// Removes the proxy variables from this process's environment, so that it and
// its children talk to servers on 127.0.0.1 directly, whatever proxy the
// machine has.
void UnsetProxyVariables();

#ifndef _WIN32
// Removes every switch of the fake encoder (FAKE_X264_...) from this
// process's environment, so that none leaks into a test's runs.
void UnsetFakeEncoderSwitches();
#endif

} // namespace tachyra::test
