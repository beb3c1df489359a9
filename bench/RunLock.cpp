#include "bench/RunLock.h"

#include "common/Error.h"
#include "common/Settings.h"
#include "platform/files/FileSystem.h"

#include <chrono>
#include <memory>
#include <mutex>
#include <thread>

namespace tachyra {

namespace {

// The lock this program holds, shared by the RunLocks that live at once.
std::mutex HeldMutex;
std::unique_ptr<ExclusiveFileLock> Held;
int Holders = 0;

// Another program may look at the lock for an instant (AnotherRunHoldsTheFolder):
// a start that meets it then tries again a few times before it gives up.
constexpr int Attempts = 10;
constexpr auto BetweenAttempts = std::chrono::milliseconds(20);

} // namespace

std::string AnotherRunText(long holder)
{
    return "The run cannot begin: another run of the program is using this folder" +
           (holder > 0 ? " (pid " + std::to_string(holder) + ")" : std::string()) + ", \"" + AbsolutePath(".") +
           "\". One run at a time may use a folder, so that no run takes processor time from another; wait for "
           "that run to end, or stop it, and start again";
}

RunLock::RunLock()
{
    std::lock_guard guard(HeldMutex);
    if (Holders > 0) {
        ++Holders;
        return;
    }
    const std::string path(RunLockPath);
    for (int attempt = 1;; ++attempt) {
        auto lock = std::make_unique<ExclusiveFileLock>(path);
        switch (lock->state()) {
        case ExclusiveFileLock::State::Held:
            Held = std::move(lock);
            Holders = 1;
            return;
        case ExclusiveFileLock::State::NotThere:
            // No lock can be made here: the run's own checks tell why it cannot run.
            Holders = 1;
            return;
        case ExclusiveFileLock::State::Refused:
            throw Error("The run cannot begin: the run lock \"" + AbsolutePath(path) + "\" cannot be used: " +
                        lock->reason() + ". Remove it; the program makes it again as a file of its own");
        case ExclusiveFileLock::State::HeldElsewhere:
            if (attempt >= Attempts)
                throw Error(AnotherRunText(lock->holder()));
            break;
        }
        std::this_thread::sleep_for(BetweenAttempts);
    }
}

RunLock::~RunLock()
{
    std::lock_guard guard(HeldMutex);
    if (--Holders == 0)
        Held.reset();
}

bool AnotherRunHoldsTheFolder()
{
    std::lock_guard guard(HeldMutex);
    if (Holders > 0)
        return false;
    return ExclusiveFileLock(std::string(RunLockPath)).state() == ExclusiveFileLock::State::HeldElsewhere;
}

} // namespace tachyra
