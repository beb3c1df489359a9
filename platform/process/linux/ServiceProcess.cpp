#include "platform/process/ServiceProcess.h"

#include <algorithm>
#include <csignal>
#include <limits>
#include <sys/resource.h>
#include <unistd.h>

namespace tachyra {

void IgnoreBrokenPipe() { std::signal(SIGPIPE, SIG_IGN); }

namespace {

std::size_t Count(rlim_t value)
{
    if (value == RLIM_INFINITY || value > std::numeric_limits<std::size_t>::max())
        return std::numeric_limits<std::size_t>::max();
    return static_cast<std::size_t>(value);
}

} // namespace

OpenFileLimit RaiseOpenFileLimit(std::size_t wanted)
{
    rlimit files{};
    if (::getrlimit(RLIMIT_NOFILE, &files) != 0)
        return {};
    if (Count(files.rlim_cur) < wanted) {
        rlimit raised = files;
        raised.rlim_cur = files.rlim_max == RLIM_INFINITY ? static_cast<rlim_t>(wanted)
                                                          : std::min(static_cast<rlim_t>(wanted), files.rlim_max);
        if (::setrlimit(RLIMIT_NOFILE, &raised) == 0)
            files = raised;
    }
    return {Count(files.rlim_cur), Count(files.rlim_max)};
}

bool RunsAsSuperuser() { return ::geteuid() == 0; }

} // namespace tachyra
