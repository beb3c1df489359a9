// File operations, the program folder and scratch folders under Windows.
#include "Check.h"
#include "Support.h"

#include "platform/files/FileDigest.h"
#include "platform/files/FileSystem.h"
#include "platform/process/ThreadPriority.h"

#include <cstdint>
#include <filesystem>

#include <windows.h>

using namespace tachyra;
using namespace tachyra::wintest;
namespace fs = std::filesystem;

// Expects the program's own path up to and including its last backslash, so C:\t\w.exe gives
// C:\t\. An override gets a closing backslash only where it has none.
TEST_CASE(programFolderIsTheExecutablesFolder)
{
    const std::string self = SelfPath();
    const std::string folder = ProgramFolder();
    CHECK_EQ(folder, self.substr(0, self.find_last_of('\\') + 1));
    OverrideProgramFolder("C:\\somewhere\\else");
    CHECK_EQ(ProgramFolder(), std::string("C:\\somewhere\\else\\"));
    OverrideProgramFolder("C:\\with\\separator\\");
    CHECK_EQ(ProgramFolder(), std::string("C:\\with\\separator\\"));
    // Undoes the override, which would otherwise stay in force for the test cases that run after
    // this one.
    OverrideProgramFolder("");
    CHECK_EQ(ProgramFolder(), folder);
}

TEST_CASE(scratchFoldersAreNewAndEmpty)
{
    const std::string first = MakeScratchFolder();
    const std::string second = MakeScratchFolder();
    CHECK(!first.empty() && !second.empty());
    CHECK(first != second);
    CHECK(DirectoryExists(first));
    CHECK(fs::is_empty(first));
    // No TempFolder owns these two, so the test has to remove them itself; that they go also shows
    // they were still empty.
    CHECK(RemoveEmptyFolder(first));
    CHECK(RemoveEmptyFolder(second));
    CHECK(!DirectoryExists(first));
}

TEST_CASE(fileOperationsAnswerYesOrNo)
{
    TempFolder folder;
    const std::string a = folder.file("a.txt");
    const std::string b = folder.file("b.txt");
    WriteBytes(a, "first\r\n");
    WriteBytes(b, "second, longer\r\n");
    CHECK(FileExists(a));
    // A path has to be of the right kind, not merely exist: a folder is no file here, and below a
    // file is no folder.
    CHECK(!FileExists(folder.path()));
    CHECK(DirectoryExists(folder.path()));
    CHECK(!DirectoryExists(a));
    CHECK(!FileExists(folder.file("missing.txt")));
    CHECK(!FileExists(""));

    std::string bytes;
    CHECK(ReadRegularFile(a, bytes));
    CHECK_EQ(bytes, std::string("first\r\n"));
    CHECK(!ReadRegularFile(folder.file("missing.txt"), bytes));
    CHECK(!ReadRegularFile(folder.path(), bytes));
    CHECK(DeleteFileAt(b));

    fs::create_directory(folder.file("sub"));
    // The folder has to survive this refusal, because the next step writes a file into it.
    CHECK(!DeleteFileAt(folder.file("sub")));
    WriteBytes(folder.file("sub\\inside.txt"), "x");
    // Refused while the folder holds a file; the same call succeeds two lines on, once the file is
    // deleted.
    CHECK(!RemoveEmptyFolder(folder.file("sub")));
    CHECK(DeleteFileAt(folder.file("sub\\inside.txt")));
    CHECK(RemoveEmptyFolder(folder.file("sub")));
    CHECK(DeleteFileAt(a));
    // Deleting what is already gone counts as a failure, not as done.
    CHECK(!DeleteFileAt(a));
}

TEST_CASE(writeFileReplacingPutsTheWholeFileInPlace)
{
    TempFolder folder;
    const std::string path = folder.file("Result.txt");
    // The length takes in the inner \0 that would end a plain literal: 14 bytes as written plus
    // the literal's closing zero make 15.
    const std::string bytes = std::string("exact\nbytes\r\0\xff", 15);
    CHECK(WriteFileReplacing(path, bytes).ok());
    CHECK_EQ(ReadBytes(path), bytes);
    // Longer than its replacement, so that 995 old bytes would remain if the file were overwritten
    // without being cut.
    WriteBytes(path, std::string(1000, 'x'));
    CHECK(WriteFileReplacing(path, "short").ok());
    CHECK_EQ(ReadBytes(path), std::string("short"));
    // A single name means that no temporary file stayed beside the result.
    CHECK_EQ(FileNames(folder.path()).size(), std::size_t{1});

    // A missing folder or a folder in the way: nothing is left behind.
    const ReplaceOutcome missing = WriteFileReplacing(folder.file("no-such-folder\\Result.txt"), "x");
    CHECK(missing.failure == ReplaceOutcome::Failure::Create);
    CHECK(!missing.reason.empty());
    fs::create_directory(folder.file("sub"));
    CHECK(WriteFileReplacing(folder.file("sub"), "x").failure == ReplaceOutcome::Failure::Create);
    CHECK(DirectoryExists(folder.file("sub")));
    CHECK(fs::is_empty(folder.file("sub")));
    // Result.txt and sub, and nothing from the two failed attempts.
    CHECK_EQ(FileNames(folder.path()).size(), std::size_t{2});
}

TEST_CASE(filesAreLookedAtBeforeTheyAreUsed)
{
    TempFolder folder;
    const std::string report = folder.file("report.txt");
    // An empty answer means no objection, and a file that does not exist yet gets one as long as
    // its folder is there.
    CHECK_EQ(WhyFileCannotBeReplaced(report), std::string());
    WriteBytes(report, "a\r\nb");
    CHECK_EQ(WhyFileCannotBeReplaced(report), std::string());
    fs::create_directory(folder.file("sub"));
    CHECK(!WhyFileCannotBeReplaced(folder.file("sub")).empty());
    CHECK(!WhyFileCannotBeReplaced(folder.file("missing\\report.txt")).empty());
    // The look leaves nothing behind.
    CHECK_EQ(FileNames(folder.path()).size(), std::size_t{2});

    const RegularFileRead read = ReadRegularFile(report, Links::Follow);
    CHECK(read.ok);
    CHECK_EQ(read.bytes, std::string("a\r\nb"));
    CHECK_EQ(ReadRegularFile(folder.file("sub"), Links::Follow).reason, std::string("it is a folder"));
    CHECK(!ReadRegularFile(folder.file("missing.txt"), Links::Follow).ok);
    // NUL is a Windows device that exists under that name in any folder, so the refusal has to
    // come from its kind, not from a failure to find it.
    CHECK_EQ(ReadRegularFile("NUL", Links::Follow).reason, std::string("it is not a regular file"));
}

TEST_CASE(absolutePathCountsFromTheCurrentDirectory)
{
    TempFolder folder;
    // Declared after the folder and so destroyed first: the old directory is back before the
    // folder is removed.
    CurrentDirectory inFolder(folder.path());
    // The expected side passes through AbsolutePath as well, so a different spelling of the
    // temporary folder affects both sides alike.
    CHECK_EQ(AbsolutePath("x264\\Result.txt"), AbsolutePath(folder.path()) + "\\x264\\Result.txt");
    CHECK_EQ(PathSeparator(), std::string("\\"));
}

TEST_CASE(threadPriorityBoostIsGivenBack)
{
    const int before = ::GetThreadPriority(::GetCurrentThread());
    {
        ThreadPriorityBoost boost;
        // The system may refuse the higher priority; then only the return to the earlier value is
        // checked.
        if (boost.raised())
            CHECK_EQ(::GetThreadPriority(::GetCurrentThread()), THREAD_PRIORITY_TIME_CRITICAL);
    }
    CHECK_EQ(::GetThreadPriority(::GetCurrentThread()), before);
}

// The clip check's two questions to the system: which file, in which state,
// and its SHA-256; a rewrite of the same size shows as a change.
TEST_CASE(fileIdentityAndDigest)
{
    TempFolder folder;
    const std::string clip = folder.file("clip.mkv");
    WriteBytes(clip, "abc");
    const FileHash hash = HashFile(clip);
    CHECK(hash.look.state == FileState::Regular);
    // The SHA-256 of the three bytes "abc", in lower-case hexadecimal.
    CHECK_EQ(hash.sha256, std::string("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"));
    CHECK_EQ(hash.look.identity.size, std::uint64_t{3});
    const FileLook look = LookAtFile(clip);
    CHECK(look.identity == hash.look.identity);
    ::Sleep(20);
    // As long as "abc", so the size cannot give the change away; the pause before it lets the
    // file's write time move on.
    WriteBytes(clip, "abd");
    CHECK(!(LookAtFile(clip).identity == look.identity));
    CHECK(LookAtFile(folder.file("missing.mkv")).state == FileState::Missing);
    CHECK(LookAtFile(folder.path()).state == FileState::NotRegular);
    // For something that is no regular file the digest stays empty, so an empty text must not be
    // taken for a hash.
    CHECK(HashFile(folder.path()).sha256.empty());
}

// The clip a run holds: read by others, but written, deleted or replaced by
// nobody until the run lets it go, and what it reads is what was opened.
TEST_CASE(heldFileCannotBeChangedOrReplaced)
{
    TempFolder folder;
    const std::string clip = folder.file("clip.mkv");
    const std::string other = folder.file("other.mkv");
    WriteBytes(clip, "abc");
    WriteBytes(other, "xyz");
    {
        const HeldFile held(clip);
        CHECK(held.held());
        CHECK_EQ(held.descriptor(), -1);
        // Shares reading, writing and deleting, so a refusal cannot come from this call's own
        // sharing mode, only from the way the file is held.
        const HANDLE writer = ::CreateFileA(clip.c_str(), GENERIC_WRITE,
                                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                            OPEN_EXISTING, 0, nullptr);
        CHECK(writer == INVALID_HANDLE_VALUE);
        if (writer != INVALID_HANDLE_VALUE)
            ::CloseHandle(writer);
        const HANDLE reader = ::CreateFileA(clip.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                            OPEN_EXISTING, 0, nullptr);
        CHECK(reader != INVALID_HANDLE_VALUE);
        // Closed before the steps below: this handle does not share deletion, so left open it
        // would itself block the moves and the delete, and they would no longer test the hold.
        if (reader != INVALID_HANDLE_VALUE)
            ::CloseHandle(reader);
        // Replacing the clip, moving it away and deleting it are three ways to put other bytes
        // under its name, and each has to fail.
        CHECK(!::MoveFileExA(other.c_str(), clip.c_str(), MOVEFILE_REPLACE_EXISTING));
        CHECK(!::MoveFileExA(clip.c_str(), folder.file("moved.mkv").c_str(), 0));
        CHECK(!::DeleteFileA(clip.c_str()));
        // Still the digest of "abc", after all the attempts above.
        CHECK_EQ(held.hash().sha256, std::string("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"));
        CHECK(held.lookNow().identity == held.look().identity);
    }
    // The very call that failed inside the block now succeeds, which shows that the hold was the
    // obstacle and ended with its object.
    CHECK(::MoveFileExA(other.c_str(), clip.c_str(), MOVEFILE_REPLACE_EXISTING));
    CHECK(!HeldFile(folder.path()).held());
    CHECK(HeldFile(folder.file("missing.mkv")).look().state == FileState::Missing);
}

// One holder at a time, told at once: a second lock of the same file (as
// another process's would) finds it held and names the holder; once the first
// has ended, the file locks again. A folder at the lock's place is refused.
TEST_CASE(exclusiveFileLockHasOneHolder)
{
    TempFolder folder;
    const std::string path = folder.file("Run.lock");
    {
        ExclusiveFileLock first(path);
        CHECK(first.state() == ExclusiveFileLock::State::Held);
        // Made while the first still lives. Both belong to this process, so the holder it reports
        // has to be this process's own id.
        ExclusiveFileLock second(path);
        CHECK(second.state() == ExclusiveFileLock::State::HeldElsewhere);
        CHECK_EQ(second.holder(), static_cast<long>(::GetCurrentProcessId()));
    }
    // The block has ended and the first lock with it, so the same path can be locked again.
    ExclusiveFileLock again(path);
    CHECK(again.state() == ExclusiveFileLock::State::Held);

    fs::create_directory(folder.file("folder.lock"));
    ExclusiveFileLock onAFolder(folder.file("folder.lock"));
    // Refused is kept apart from HeldElsewhere, so a caller can tell a lock that cannot be made
    // from one that is merely taken.
    CHECK(onAFolder.state() == ExclusiveFileLock::State::Refused);
}
