/*
 * Passes reads through a bounded first-in, first-out queue that one thread per connection empties.
 * A read is a pair of callbacks: read() queues it or fails it on the spot, and run() later takes
 * it out and calls its job or its failure. mutex_ guards the queue and the stop flag, while
 * availability is the worker's state, asked before queueing and again before running, so the
 * worker must outlive these threads.
 */
#include "publish/StorageReaders.h"

#include <algorithm>
#include <iostream>

namespace tachyra::server {

StorageReaders::StorageReaders(StorageWorker& worker, std::vector<std::unique_ptr<Storage>> connections,
                               std::size_t maxQueued)
    : worker_(worker), connections_(std::move(connections)), maxQueued_(std::max<std::size_t>(maxQueued, 1))
{
    for (const std::unique_ptr<Storage>& connection : connections_)
        threads_.emplace_back([this, storage = connection.get()] { run(*storage); });
}

StorageReaders::~StorageReaders() { stop(); }

void StorageReaders::stop()
{
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    // A joined thread is no longer joinable, so the destructor may call this again after an
    // explicit stop.
    for (std::thread& thread : threads_)
        if (thread.joinable())
            thread.join();
}

void StorageReaders::readReport(int64_t id, std::function<void(std::optional<std::string>, bool)> done)
{
    // Both callbacks need `done`, which can be moved only once, so they share it.
    auto shared = std::make_shared<std::function<void(std::optional<std::string>, bool)>>(std::move(done));
    read([id, shared](Storage& storage) { (*shared)(storage.publishedReportBytes(id), false); },
         [shared] { (*shared)(std::nullopt, true); });
}

void StorageReaders::read(std::function<void(Storage&)> job, std::function<void()> failed)
{
    // The storage thread's lock apart from ours: never both at once.
    if (!worker_.refusesReads()) {
        std::lock_guard lock(mutex_);
        // None runs after the threads ended.
        if (reads_.size() < maxQueued_ && !threads_.empty() && !stopping_) {
            reads_.push_back({std::move(job), std::move(failed)});
            wake_.notify_one();
            return;
        }
    }
    // Called with mutex_ released, so the callback may itself call read().
    failed();
}

void StorageReaders::run(Storage& storage)
{
    for (;;) {
        PendingRead read;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [&] { return stopping_ || !reads_.empty(); });
            // Woken with an empty queue means stopping; while reads remain they are still taken,
            // so stop() drains the queue first.
            if (reads_.empty())
                return;
            read = std::move(reads_.front());
            reads_.pop_front();
        }
        // Queued before the database was found unavailable.
        if (worker_.refusesReads()) {
            read.failed();
            continue;
        }
        try {
            read.job(storage);
        } catch (const StorageError& error) {
            read.failed();
            if (!error.unavailable()) {
                std::cerr << "tachyra-server: cannot read the database for a page: " << error.what() << std::endl;
                continue;
            }
            // What waits would wait for the deadline too: from now on it is
            // refused (above), until the storage thread has looked.
            worker_.readFoundUnavailable();
        }
    }
}

} // namespace tachyra::server
