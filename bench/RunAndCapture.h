#pragma once
// Runs one command hidden at the highest priority and folds its output into
// the log view as it arrives.
#include "platform/process/Process.h"
#include "ui/LogView.h"
#include "ui/UiThread.h"

#include <string>
#include <string_view>

namespace tachyra {

// Takes the pieces of a stream of reads: each read cut at its first NUL,
// appended, and every CR-ended piece handed on; what no CR ended is kept.
class PieceSplitter {
public:
    // Appends one read's bytes (already cut and converted).
    void append(std::string_view bytes) { gathered_.append(bytes); }
    // Takes the next CR-ended piece into `piece`; false when none is complete.
    bool next(std::string& piece);
    std::size_t pending() const { return gathered_.size() - start_; }

private:
    std::string gathered_;
    std::size_t start_ = 0;      // the front before it has been taken off already
    std::size_t searchFrom_ = 0; // no CR lies in [start_, searchFrom_)
};

// The bytes of one read in front of its first NUL.
std::string_view CutAtNul(std::string_view read);

// True when the process was started, after its output has ended; false, with
// the log view untouched, when the pipe or the process could not be made.
// `priority` and `end`, when given, receive what the child got and how it ended.
// Each piece is folded on the UI thread in order; the log view is up to date
// when this returns. Called on a worker thread (or the UI thread).
bool RunAndCapture(UiThread& ui, LogView& memo, const ProcessRun& run, ChildPriority* priority = nullptr,
                   ChildEnd* end = nullptr);

// The same, but on a worker thread it returns as soon as the output has
// ended, without waiting for the UI thread: the last folds may still be on
// their way there, and whatever the caller runs on the UI thread next runs
// after them. For a caller whose next step hands the UI thread more to do.
bool RunAndCaptureFoldsQueued(UiThread& ui, LogView& memo, const ProcessRun& run, ChildPriority* priority = nullptr,
                              ChildEnd* end = nullptr);

} // namespace tachyra
