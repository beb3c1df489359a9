// File operations, the program folder and scratch folders under Windows.
#include "Check.h"
#include "Support.h"

#include "platform/FileSystem.h"
#include "platform/ThreadPriority.h"

#include <filesystem>

#include <windows.h>

using namespace tachyra;
using namespace tachyra::wintest;
namespace fs = std::filesystem;

TEST_CASE(programFolderIsTheExecutablesFolder)
{
    const std::string self = SelfPath();
    const std::string folder = ProgramFolder();
    CHECK_EQ(folder, self.substr(0, self.find_last_of('\\') + 1));
    OverrideProgramFolder("C:\\somewhere\\else");
    CHECK_EQ(ProgramFolder(), std::string("C:\\somewhere\\else\\"));
    OverrideProgramFolder("C:\\with\\separator\\");
    CHECK_EQ(ProgramFolder(), std::string("C:\\with\\separator\\"));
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
    CHECK(!DeleteFileAt(folder.file("sub")));
    WriteBytes(folder.file("sub\\inside.txt"), "x");
    CHECK(!RemoveEmptyFolder(folder.file("sub")));
    CHECK(DeleteFileAt(folder.file("sub\\inside.txt")));
    CHECK(RemoveEmptyFolder(folder.file("sub")));
    CHECK(DeleteFileAt(a));
    CHECK(!DeleteFileAt(a));
}

TEST_CASE(writeFileReplacingPutsTheWholeFileInPlace)
{
    TempFolder folder;
    const std::string path = folder.file("Result.txt");
    const std::string bytes = std::string("exact\nbytes\r\0\xff", 15);
    CHECK(WriteFileReplacing(path, bytes).ok());
    CHECK_EQ(ReadBytes(path), bytes);
    WriteBytes(path, std::string(1000, 'x'));
    CHECK(WriteFileReplacing(path, "short").ok());
    CHECK_EQ(ReadBytes(path), std::string("short"));
    CHECK_EQ(FileNames(folder.path()).size(), std::size_t{1});

    // A missing folder or a folder in the way: nothing is left behind.
    const ReplaceOutcome missing = WriteFileReplacing(folder.file("no-such-folder\\Result.txt"), "x");
    CHECK(missing.failure == ReplaceOutcome::Failure::Create);
    CHECK(!missing.reason.empty());
    fs::create_directory(folder.file("sub"));
    CHECK(WriteFileReplacing(folder.file("sub"), "x").failure == ReplaceOutcome::Failure::Create);
    CHECK(DirectoryExists(folder.file("sub")));
    CHECK(fs::is_empty(folder.file("sub")));
    CHECK_EQ(FileNames(folder.path()).size(), std::size_t{2});
}

TEST_CASE(absolutePathCountsFromTheCurrentDirectory)
{
    TempFolder folder;
    CurrentDirectory inFolder(folder.path());
    CHECK_EQ(AbsolutePath("x264\\Result.txt"), AbsolutePath(folder.path()) + "\\x264\\Result.txt");
    CHECK_EQ(PathSeparator(), std::string("\\"));
}

TEST_CASE(threadPriorityBoostIsGivenBack)
{
    const int before = ::GetThreadPriority(::GetCurrentThread());
    {
        ThreadPriorityBoost boost;
        if (boost.raised())
            CHECK_EQ(::GetThreadPriority(::GetCurrentThread()), THREAD_PRIORITY_TIME_CRITICAL);
    }
    CHECK_EQ(::GetThreadPriority(::GetCurrentThread()), before);
}
