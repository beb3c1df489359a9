#pragma once
// An installed program has no program folder of its own that it may write to:
// each user gets one instead, $XDG_DATA_HOME/tachyra (~/.local/share/tachyra),
// laid out like the staged folder (x264/ with the encoder, the clip and the
// information text), and the program runs with it as its current directory and
// program folder. A program started from a folder with its own x264/ beside it
// (a build's stage folder) keeps that folder.
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tachyra {

// What an installation provides for the user's folder.
struct InstalledFiles {
    std::string adapter;                  // the encoder adapter, linked as x264/x264
    std::string readme;                   // the information text, linked as x264/Readme.txt
    std::string clipTool;                 // makes the test clip: TOOL --progress OUTPUT
    std::vector<std::string> sharedClips; // where a shared copy of the clip may be, in this order
};

// The installation this executable belongs to; nullopt when it runs from a
// program folder of its own (its folder holds x264/) or is not installed.
std::optional<InstalledFiles> InstalledFilesOfThisProgram();

// $XDG_DATA_HOME/tachyra, else ~/.local/share/tachyra; "" without a home folder.
std::string UserProgramFolderPath();

// Told how far the clip has got (frames made out of `total`) every fraction of
// a second, also without news (then `done` repeats); false cancels the making.
// While another start makes the clip of the same folder, it is told
// (WaitingForAnotherStart, 0) instead, and false stops the waiting.
using ClipProgress = std::function<bool(int done, int total)>;
inline constexpr int WaitingForAnotherStart = -1;

// Whether the file `clip` is the reference clip: "" when it is, otherwise
// what is wrong with it in words for the user. `memo` is where the check may
// remember what it read. (The check itself lives above this layer.)
using ClipChecker = std::function<std::string(const std::string& clip, const std::string& memo)>;

enum class PrepareOutcome { Ready, Failed, Cancelled };
struct PrepareResult {
    PrepareOutcome outcome = PrepareOutcome::Failed;
    std::string error;     // why it failed, for the user
    bool madeClip = false; // the clip tool ran (and finished)
    std::string notice;    // what was put right on the way (a clip that was not the reference), or ""
};

// Makes `folder` a program folder: x264/ with links to the installed adapter
// and information text (links that point elsewhere or nowhere are made again;
// a file the user put there is kept), and the reference clip when it is not
// there: a link to the first shared copy that `check` accepts, else made by
// the clip tool with `progress` and then checked. A clip that `check` refuses
// is replaced. One start at a time per folder: a second one waits for the
// first (x264/SVT_1080p50.mkv.lock) and then finds its clip.
PrepareResult PrepareUserProgramFolder(const InstalledFiles& files, const std::string& folder,
                                       const ClipProgress& progress, const ClipChecker& check);

// What is at the lock `lockPath` of the first start: whether a first start
// holds it to make the clip (never on Windows, where no program makes the
// clip), and, when something other than a regular file is there (a FIFO, a
// device, a link), what it is; such a lock is refused, never waited on.
struct ClipLockLook {
    bool held = false;
    std::string problem; // "" when there is no lock or a regular file
};
ClipLockLook LookAtClipLock(const std::string& lockPath);

// True while a first start holds the lock `lockPath` to make the clip.
bool ClipBeingMade(const std::string& lockPath);

// Makes `folder` the current directory and the program folder; "" or the error.
std::string EnterProgramFolder(const std::string& folder);

// What a front end calls first: when this executable is installed, prepares
// the user's program folder and enters it (`entered` tells whether it did);
// otherwise does nothing and answers Ready.
PrepareResult UseUserProgramFolderWhenInstalled(const ClipProgress& progress, const ClipChecker& check,
                                                bool* entered = nullptr);

} // namespace tachyra
