#pragma once
// Environment variables set for one test, each given as "NAME=value"; the
// earlier values come back with the object. Children started meanwhile
// inherit them. Shared by the Linux and the Windows tests.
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

} // namespace tachyra::test
