// The user's own program folder under Windows, for an installation whose
// program folder cannot be written to.
#include "Check.h"
#include "Support.h"

#include "platform/files/FileSystem.h"
#include "platform/files/UserProgramFolder.h"

#include <filesystem>

#include <windows.h>

using namespace tachyra;
using namespace tachyra::wintest;
namespace fs = std::filesystem;

namespace {

// An installation as the installer lays it out, in `folder`.
InstalledFiles Installation(const TempFolder& folder)
{
    // Makes both levels, `installed` and `x264`, in one call before the files go in.
    fs::create_directories(folder.file("installed\\x264"));
    // Each file gets its own short text, so that a later ReadBytes of a copy tells which source it
    // came from.
    WriteBytes(folder.file("installed\\x264\\x264.exe"), "the installed encoder");
    WriteBytes(folder.file("installed\\x264\\Readme.txt"), "the information text\r\n");
    WriteBytes(folder.file("installed\\x264\\SVT_1080p50.mkv"), "the reference clip");
    InstalledFiles files;
    files.adapter = folder.file("installed\\x264\\x264.exe");
    files.readme = folder.file("installed\\x264\\Readme.txt");
    files.sharedClips = {folder.file("installed\\x264\\SVT_1080p50.mkv")};
    return files;
}

// The reference clip is the one whose bytes say so.
std::string CheckByBytes(const std::string& clip, const std::string&)
{
    // An empty answer accepts the clip. Other text is the reason for refusing it, which the tests
    // below look for inside the notice's parentheses: a file holding `another clip` gives `its
    // bytes are "another clip"`.
    return ReadBytes(clip) == "the reference clip" ? std::string() : "its bytes are \"" + ReadBytes(clip) + "\"";
}

// Answers true whatever the two numbers are, so the tests' outcomes differ only by the files and
// the check.
const ClipProgress NoProgress = [](int, int) { return true; };

} // namespace

TEST_CASE(userProgramFolderIsUnderLocalAppData)
{
    {
        // The inner block ends this environment before the next one is set up, so the two never
        // overlap.
        ScopedEnvironment environment({"LOCALAPPDATA=C:\\Users\\someone\\AppData\\Local"});
        CHECK_EQ(UserProgramFolderPath(), std::string("C:\\Users\\someone\\AppData\\Local\\Tachyra"));
    }
    // Without a value in LOCALAPPDATA the same path has to be built from USERPROFILE, with
    // `\AppData\Local\Tachyra` added to it.
    ScopedEnvironment environment({"LOCALAPPDATA=", "USERPROFILE=C:\\Users\\someone"});
    CHECK_EQ(UserProgramFolderPath(), std::string("C:\\Users\\someone\\AppData\\Local\\Tachyra"));
}

TEST_CASE(aProgramFolderThatCanBeWrittenIsUsedAsItIs)
{
    // This program's folder can be written to and has no encoder: no installation.
    CHECK(!InstalledFilesOfThisProgram());
}

TEST_CASE(userProgramFolderGetsTheInstalledFiles)
{
    TempFolder folder;
    const InstalledFiles files = Installation(folder);
    // Neither `user` nor `Tachyra` exists yet: the preparation has to make both.
    const std::string user = folder.file("user\\Tachyra");
    const PrepareResult result = PrepareUserProgramFolder(files, user, NoProgress, CheckByBytes);
    CHECK(result.outcome == PrepareOutcome::Ready);
    // A first copy from a sound installation has nothing to report, neither an error nor a notice.
    CHECK_EQ(result.error, std::string());
    CHECK_EQ(result.notice, std::string());
    CHECK_EQ(ReadBytes(user + "\\x264\\x264.exe"), std::string("the installed encoder"));
    CHECK_EQ(ReadBytes(user + "\\x264\\Readme.txt"), std::string("the information text\r\n"));
    CHECK_EQ(ReadBytes(user + "\\x264\\SVT_1080p50.mkv"), std::string("the reference clip"));
    // Nothing was left half made.
    CHECK(!FileExists(user + "\\x264\\Readme.txt.part"));
}

TEST_CASE(userProgramFolderKeepsItsTextAndPutsRightTheRest)
{
    TempFolder folder;
    const InstalledFiles files = Installation(folder);
    const std::string user = folder.file("user\\Tachyra");
    // The rest of the test alters what this first run made, so it cannot go on without it.
    REQUIRE(PrepareUserProgramFolder(files, user, NoProgress, CheckByBytes).outcome == PrepareOutcome::Ready);
    // The download's newer text and the user's results stay; an encoder of an
    // earlier installation and a clip that is not the reference are replaced.
    WriteBytes(user + "\\x264\\Readme.txt", "a downloaded text\r\n");
    WriteBytes(user + "\\x264\\Result.txt", "12.5 fps - a machine\r\n");
    // Removed before it is written, so that the write makes a new file. Were the user's copy a
    // hard link to the installed one, writing through it would change the installation as well.
    // The clip below is handled the same way.
    fs::remove(user + "\\x264\\x264.exe");
    WriteBytes(user + "\\x264\\x264.exe", "an earlier encoder");
    fs::remove(user + "\\x264\\SVT_1080p50.mkv");
    WriteBytes(user + "\\x264\\SVT_1080p50.mkv", "another clip");

    const PrepareResult result = PrepareUserProgramFolder(files, user, NoProgress, CheckByBytes);
    CHECK(result.outcome == PrepareOutcome::Ready);
    // Replacing the clip still counts as Ready. The notice is where the user learns of it, with
    // CheckByBytes' reason in parentheses.
    CHECK(result.notice.find("was not the reference clip (its bytes are \"another clip\"); it is replaced") !=
          std::string::npos);
    CHECK_EQ(ReadBytes(user + "\\x264\\Readme.txt"), std::string("a downloaded text\r\n"));
    CHECK_EQ(ReadBytes(user + "\\x264\\Result.txt"), std::string("12.5 fps - a machine\r\n"));
    CHECK_EQ(ReadBytes(user + "\\x264\\x264.exe"), std::string("the installed encoder"));
    CHECK_EQ(ReadBytes(user + "\\x264\\SVT_1080p50.mkv"), std::string("the reference clip"));
    // The installation itself is as it was.
    CHECK_EQ(ReadBytes(files.adapter), std::string("the installed encoder"));
    CHECK_EQ(ReadBytes(files.sharedClips[0]), std::string("the reference clip"));
}

TEST_CASE(anInstalledClipThatIsNotTheReferenceIsNeverUsed)
{
    TempFolder folder;
    const InstalledFiles files = Installation(folder);
    // Spoiled at its source while the user's folder has no clip yet, so no good copy exists to
    // fall back on.
    WriteBytes(files.sharedClips[0], "a damaged clip");
    const std::string user = folder.file("user\\Tachyra");
    const PrepareResult result = PrepareUserProgramFolder(files, user, NoProgress, CheckByBytes);
    CHECK(result.outcome == PrepareOutcome::Failed);
    // The error says what to do, the notice says why.
    CHECK(result.error.find("install Tachyra again") != std::string::npos);
    CHECK(result.notice.find("is not the reference clip (its bytes are \"a damaged clip\")") != std::string::npos);
    CHECK(!FileExists(user + "\\x264\\SVT_1080p50.mkv"));
}

TEST_CASE(enteringTheUserProgramFolder)
{
    TempFolder folder;
    // The current folder belongs to the whole process, so it is kept here and put back at the end
    // for the tests that run later.
    const std::string before = fs::current_path().string();
    const std::string user = folder.file("user");
    fs::create_directories(user);
    CHECK_EQ(EnterProgramFolder(user), std::string());
    // Compares the folders themselves, not their spelling, which may differ in letter case or
    // short names.
    CHECK(fs::equivalent(fs::current_path(), user));
    CHECK_EQ(ProgramFolder(), user + "\\");
    // A failure is told in the returned text, which has to begin with these words; success
    // returned an empty one above.
    CHECK(EnterProgramFolder(folder.file("missing")).find("cannot change to the folder") == 0);
    OverrideProgramFolder("");
    // Windows does not delete a folder that is a process's current one, so the test leaves it
    // before `folder` goes out of scope.
    fs::current_path(before);
}
