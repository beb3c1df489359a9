#include "bench/RunAndCapture.h"

#include "bench/FoldPiece.h"
#include "platform/process/ThreadPriority.h"

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

namespace tachyra {

bool PieceSplitter::next(std::string& piece)
{
    const std::size_t cr = gathered_.find('\r', std::max(start_, searchFrom_));
    if (cr == std::string::npos) {
        // Keep only the unfinished piece, and remember that it holds no CR, so
        // that a child writing a long line without one costs no rescans.
        gathered_.erase(0, start_);
        start_ = 0;
        searchFrom_ = gathered_.size();
        return false;
    }
    piece.assign(gathered_, start_, cr - start_);
    start_ = cr + 1;
    searchFrom_ = start_;
    if (start_ == gathered_.size()) {
        gathered_.clear();
        start_ = searchFrom_ = 0;
    } else if (start_ >= 4096 && start_ * 2 >= gathered_.size()) {
        gathered_.erase(0, start_);
        start_ = searchFrom_ = 0;
    }
    return true;
}

std::string_view CutAtNul(std::string_view read) { return read.substr(0, read.find('\0')); }

namespace {

// Pieces on their way from the reading thread to the UI thread. The reader
// adds to `pending` and posts one fold call when none is outstanding; that
// call folds everything gathered by the time it runs, so a busy UI thread gets
// bigger batches instead of more calls. When too much is waiting the reader
// waits for the UI thread to catch up, which keeps memory bounded.
struct FoldQueue {
    static constexpr std::size_t MaxPieces = 4096;
    static constexpr std::size_t MaxBytes = std::size_t{1} << 20;

    std::mutex mutex;
    std::condition_variable drained;
    std::vector<std::string> pending;
    std::size_t pendingBytes = 0;
    bool posted = false;
    bool abandoned = false; // the UI thread dropped a fold call unrun
};

// Travels with a posted fold call. Should the UI thread drop the call without
// running it, the reader learns so instead of waiting for ever.
struct FoldTicket {
    std::shared_ptr<FoldQueue> queue;
    bool ran = false;
    ~FoldTicket()
    {
        if (ran)
            return;
        {
            std::lock_guard lock(queue->mutex);
            queue->abandoned = true;
        }
        queue->drained.notify_all();
    }
};

void FoldPending(FoldQueue& queue, LogView& memo)
{
    std::vector<std::string> batch;
    {
        std::lock_guard lock(queue.mutex);
        batch.swap(queue.pending);
        queue.pendingBytes = 0;
        queue.posted = false;
    }
    queue.drained.notify_all();
    for (const std::string& piece : batch)
        FoldPiece(memo, piece);
}

void Hand(UiThread& ui, LogView& memo, const std::shared_ptr<FoldQueue>& queue, std::vector<std::string>& pieces)
{
    std::size_t bytes = 0;
    for (const std::string& piece : pieces)
        bytes += piece.size();
    bool post = false;
    {
        std::unique_lock lock(queue->mutex);
        queue->drained.wait(lock, [&] {
            return queue->abandoned ||
                   (queue->pending.size() < FoldQueue::MaxPieces && queue->pendingBytes < FoldQueue::MaxBytes);
        });
        if (queue->abandoned)
            return;
        for (std::string& piece : pieces)
            queue->pending.push_back(std::move(piece));
        queue->pendingBytes += bytes;
        if (!queue->posted)
            post = queue->posted = true;
    }
    pieces.clear();
    if (post) {
        auto ticket = std::make_shared<FoldTicket>();
        ticket->queue = queue;
        ui.post([ticket, &memo] {
            ticket->ran = true;
            FoldPending(*ticket->queue, memo);
        });
    }
}

// The capture itself. `queue` is the worker's way to the UI thread; it
// tells afterwards whether a fold call was dropped unrun.
bool Capture(UiThread& ui, LogView& memo, const ProcessRun& run, ChildPriority* priority, ChildEnd* end,
             const std::shared_ptr<FoldQueue>& queue)
{
    const bool onUiThread = ui.isUiThread();
    if (onUiThread)
        ui.processEvents();

    // The child runs at real-time priority on every core; this thread has to
    // keep reading its output all the same.
    ThreadPriorityBoost boost;

    PieceSplitter splitter;
    ConsoleNewlines newlines;
    std::vector<std::string> pieces;
    std::string piece;

    const bool started = RunCaptured(
        run,
        [&](std::string_view bytes) {
        splitter.append(newlines.convert(CutAtNul(bytes)));
        // While the application is terminating each read gives at most one piece.
        if (onUiThread) {
            while (splitter.next(piece)) {
                FoldPiece(memo, piece);
                ui.processEvents();
                if (ui.terminating())
                    break;
            }
            return;
        }
        while (splitter.next(piece)) {
            pieces.push_back(std::move(piece));
            if (ui.terminating())
                break;
        }
        if (!pieces.empty())
            Hand(ui, memo, queue, pieces);
        },
        priority, end);
    return started;
}

} // namespace

bool RunAndCapture(UiThread& ui, LogView& memo, const ProcessRun& run, ChildPriority* priority, ChildEnd* end)
{
    auto queue = std::make_shared<FoldQueue>();
    const bool started = Capture(ui, memo, run, priority, end, queue);
    // Every fold posted so far runs before this: the log view is complete.
    if (started && !ui.isUiThread()) {
        bool abandoned;
        {
            std::lock_guard lock(queue->mutex);
            abandoned = queue->abandoned;
        }
        if (!abandoned)
            ui.runAndWait([] {});
    }
    return started;
}

bool RunAndCaptureFoldsQueued(UiThread& ui, LogView& memo, const ProcessRun& run, ChildPriority* priority, ChildEnd* end)
{
    return Capture(ui, memo, run, priority, end, std::make_shared<FoldQueue>());
}

} // namespace tachyra
