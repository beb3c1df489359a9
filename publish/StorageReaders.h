#pragma once
// The site's reads of storage (machine pages, report pages, raw reports) on
// connections of their own, a few threads with one each, so that a read
// never waits for the commit that the storage thread runs meanwhile.
//
// They keep the storage thread's rules (publish/StorageWorker.h) and share its
// state: at most `maxQueued` reads wait, more are refused at once; while the
// database is unavailable every read is refused at once; a read that finds
// it unavailable has what waits refused and the storage thread look, and
// that look writes the one line in the log. So a stopped database holds a
// read for at most about two deadlines.
#include "publish/StorageWorker.h"
#include "storage/Storage.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace tachyra::server {

class StorageReaders {
public:
    // Two reads at a time: one more database connection than a single
    // reader, and a slow read (a large machine) holds up only half.
    static constexpr std::size_t DefaultConnections = 2;

    // A thread for each of `connections` (opened with Opening::Reading).
    StorageReaders(StorageWorker& worker, std::vector<std::unique_ptr<Storage>> connections,
                   std::size_t maxQueued = StorageWorker::DefaultMaxQueued);
    ~StorageReaders();
    StorageReaders(const StorageReaders&) = delete;
    StorageReaders& operator=(const StorageReaders&) = delete;

    // Runs (or fails) what waits, then ends the threads.
    void stop();

    // `done` gets the bytes, nothing when there is no such published report,
    // and `failed` when storage could not be read (or is unavailable).
    void readReport(int64_t id, std::function<void(std::optional<std::string> bytes, bool failed)> done);
    // Runs `job` on a reader's thread with its connection, while storage
    // answers. `failed` runs in its place when the read is refused (storage
    // unavailable, too many reads waiting; then at once on the caller's
    // thread) or when `job` throws StorageError before it answered.
    void read(std::function<void(Storage&)> job, std::function<void()> failed);

private:
    struct PendingRead {
        std::function<void(Storage&)> job;
        std::function<void()> failed;
    };
    void run(Storage& storage);

    StorageWorker& worker_;
    std::vector<std::unique_ptr<Storage>> connections_;
    const std::size_t maxQueued_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<PendingRead> reads_;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

} // namespace tachyra::server
