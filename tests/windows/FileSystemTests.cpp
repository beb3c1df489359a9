// File operations, the program folder and scratch folders under Windows.
#include "Check.h"
#include "Support.h"

#include "platform/FileChecks.h"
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

    CHECK(CopyFileReplace(a, b));
    CHECK_EQ(ReadBytes(b), std::string("first\r\n"));
    CHECK(!CopyFileReplace(folder.file("missing.txt"), b));

    WriteBytes(b, "newer\r\n");
    CHECK(RenameReplace(b, a));
    CHECK_EQ(ReadBytes(a), std::string("newer\r\n"));
    CHECK(!FileExists(b));

    fs::create_directory(folder.file("sub"));
    CHECK(!DeleteFileAt(folder.file("sub")));
    WriteBytes(folder.file("sub\\inside.txt"), "x");
    CHECK(!RemoveEmptyFolder(folder.file("sub")));
    CHECK(DeleteFileAt(folder.file("sub\\inside.txt")));
    CHECK(RemoveEmptyFolder(folder.file("sub")));
    CHECK(DeleteFileAt(a));
    CHECK(!DeleteFileAt(a));
}

TEST_CASE(filesAreLookedAtBeforeTheyAreUsed)
{
    TempFolder folder;
    const std::string report = folder.file("report.txt");
    CHECK_EQ(WhyFileCannotBeCreated(report), std::string());
    WriteBytes(report, "a\r\nb");
    CHECK_EQ(WhyFileCannotBeCreated(report), std::string());
    fs::create_directory(folder.file("sub"));
    CHECK(!WhyFileCannotBeCreated(folder.file("sub")).empty());
    CHECK(!WhyFileCannotBeCreated(folder.file("missing\\report.txt")).empty());
    // The look leaves nothing behind.
    CHECK_EQ(static_cast<int>(std::distance(fs::directory_iterator(folder.path()), fs::directory_iterator())), 2);

    const RegularFileRead read = ReadRegularFile(report);
    CHECK(read.ok);
    CHECK_EQ(read.bytes, std::string("a\r\nb"));
    CHECK_EQ(ReadRegularFile(folder.file("sub")).reason, std::string("it is a folder"));
    CHECK(!ReadRegularFile(folder.file("missing.txt")).ok);
    CHECK_EQ(ReadRegularFile("NUL").reason, std::string("it is not a regular file"));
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
