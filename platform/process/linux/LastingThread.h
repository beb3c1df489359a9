#pragma once
// Child processes are forked on one thread that lives as long as the program.
// The kernel's parent-death signal fires when the thread that forked a child
// ends, not when its process does; a child forked on a worker thread would be
// killed as soon as that worker ended. Forked from here, a child is told of
// its parent's death only when the whole program has ended.
#include <functional>

#include <sys/types.h>

namespace tachyra {

// Forks on the lasting thread. The child runs `inChild`, which must not
// return and may make async-signal-safe calls only. Returns what fork
// returned in the parent, with its errno on failure.
pid_t ForkOnLastingThread(const std::function<void()>& inChild);

} // namespace tachyra
