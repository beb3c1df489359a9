/*
 * Changes environment variables of this process and puts them back. Get and Set hide the
 * platform's calls and use an empty optional for "not set", which keeps an unset variable apart
 * from one set to nothing on Linux. The constructor records what it replaces in earlier_, and the
 * destructor replays that list backwards.
 */
#include "support/ScopedEnvironment.h"

#include <cstdlib>
#include <cstring>

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace tachyra::test {

namespace {

std::optional<std::string> Get(const std::string& name)
{
#ifdef _WIN32
    // The size asked for counts the closing null and the second call's result does not: "abc"
    // gives 4, then 3, and the resize cuts the null off.
    const DWORD size = ::GetEnvironmentVariableA(name.c_str(), nullptr, 0);
    if (size == 0)
        return std::nullopt;
    std::string value(size, '\0');
    value.resize(::GetEnvironmentVariableA(name.c_str(), value.data(), size));
    return value;
#else
    const char* value = std::getenv(name.c_str());
    return value ? std::optional<std::string>(value) : std::nullopt;
#endif
}

void Set(const std::string& name, const std::optional<std::string>& value)
{
#ifdef _WIN32
    ::SetEnvironmentVariableA(name.c_str(), value ? value->c_str() : nullptr);
#else
    if (value)
        ::setenv(name.c_str(), value->c_str(), 1);
    else
        ::unsetenv(name.c_str());
#endif
}

} // namespace

ScopedEnvironment::ScopedEnvironment(const std::vector<std::string>& assignments)
{
    for (const std::string& assignment : assignments) {
        const std::size_t equals = assignment.find('=');
        const std::string name = assignment.substr(0, equals);
        earlier_.emplace_back(name, Get(name));
        // Without a '=' the whole text is the name and the value is empty.
        Set(name, equals == std::string::npos ? std::string() : assignment.substr(equals + 1));
    }
}

ScopedEnvironment::~ScopedEnvironment()
{
    // Backwards, because a name may occur twice: for X unset and then "X=1", "X=2", the list holds
    // unset and "1", and X must end up unset.
    for (auto it = earlier_.rbegin(); it != earlier_.rend(); ++it)
        Set(it->first, it->second);
}

void UnsetProxyVariables()
{
    for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
        Set(name, std::nullopt);
}

#ifndef _WIN32
void UnsetFakeEncoderSwitches()
{
    // The names first: unsetting changes the environment being walked.
    std::vector<std::string> names;
    for (char** variable = environ; *variable; ++variable)
        if (std::strncmp(*variable, "FAKE_X264_", 10) == 0)
            names.emplace_back(*variable, std::strcspn(*variable, "="));
    for (const std::string& name : names)
        ::unsetenv(name.c_str());
}
#endif

} // namespace tachyra::test
