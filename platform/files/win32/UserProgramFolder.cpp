#include "platform/files/UserProgramFolder.h"
#include "common/Settings.h"
#include "platform/files/ExecutableFolder.h"
#include "platform/files/FileSystem.h"
#include "platform/files/win32/SystemError.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

#include <windows.h>

// Installed under Program Files, the program folder is the administrators':
// started without their rights, a program cannot write its results there.
// It then runs in a folder of the user's own, %LOCALAPPDATA%\Tachyra, laid
// out like the program folder: x264\ with the encoder, the information text
// and the clip. The encoder and the clip are hard links to the installed
// files where the file system allows (one NTFS volume), copies otherwise;
// the program never writes to either. The information text is a copy: the
// download replaces it there. A program folder that can be written to (a
// portable one, unpacked anywhere, or started with the administrator's
// rights) is used as it is.
namespace tachyra {

namespace fs = std::filesystem;

namespace {

std::string Joined(const std::string& folder, std::string_view name)
{
    std::string path = WithTrailingSeparator(folder);
    for (char c : name)
        path.push_back(c == '/' ? '\\' : c);
    return path;
}

// Whether a file can be made in `folder`: a probe that deletes itself.
bool FolderIsWritable(const std::string& folder)
{
    const std::string probe = Joined(folder, "tachyra-write-test-" + std::to_string(::GetCurrentProcessId()) + ".tmp");
    HANDLE file = ::CreateFileA(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return ::GetLastError() == ERROR_FILE_EXISTS; // another start's probe: it could write
    ::CloseHandle(file);
    return true;
}

bool SameBytes(const std::string& a, const std::string& b)
{
    std::error_code error;
    const auto sizeA = fs::file_size(a, error);
    if (error)
        return false;
    const auto sizeB = fs::file_size(b, error);
    if (error || sizeA != sizeB)
        return false;
    std::ifstream first(a, std::ios::binary), second(b, std::ios::binary);
    if (!first || !second)
        return false;
    return std::equal(std::istreambuf_iterator<char>(first), std::istreambuf_iterator<char>(),
                      std::istreambuf_iterator<char>(second), std::istreambuf_iterator<char>());
}

// Puts the installed file `source` at `target`: a hard link, else a copy
// (made beside it and renamed into place, so that no half file is left).
// `link` false copies at once.
std::string PlaceFile(const std::string& source, const std::string& target, bool link)
{
    if (FileExists(target) && !::DeleteFileA(target.c_str()))
        return "cannot replace \"" + target + "\": " + SystemErrorText(::GetLastError());
    if (link && ::CreateHardLinkA(target.c_str(), source.c_str(), nullptr))
        return {};
    const std::string part = target + ".part";
    ::DeleteFileA(part.c_str());
    if (!::CopyFileA(source.c_str(), part.c_str(), FALSE))
        return "cannot copy \"" + source + "\" to \"" + target + "\": " + SystemErrorText(::GetLastError());
    if (!::MoveFileExA(part.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING)) {
        const DWORD error = ::GetLastError();
        ::DeleteFileA(part.c_str());
        return "cannot make \"" + target + "\": " + SystemErrorText(error);
    }
    return {};
}

} // namespace

std::optional<InstalledFiles> InstalledFilesOfThisProgram()
{
    const std::string executableFolder = ExecutableFolder();
    const std::string encoderFolder = Joined(executableFolder, "x264");
    InstalledFiles files;
    files.adapter = Joined(executableFolder, EncoderPath);
    files.readme = Joined(executableFolder, ReadmePath);
    files.sharedClips.push_back(Joined(executableFolder, ClipPath));
    if (!FileExists(files.adapter) || !FileExists(files.readme))
        return std::nullopt;
    if (FolderIsWritable(executableFolder) && FolderIsWritable(encoderFolder))
        return std::nullopt;
    return files;
}

std::string UserProgramFolderPath()
{
    char buffer[MAX_PATH];
    DWORD length = ::GetEnvironmentVariableA("LOCALAPPDATA", buffer, sizeof buffer);
    if (length > 0 && length < sizeof buffer)
        return Joined(std::string(buffer, length), "Tachyra");
    length = ::GetEnvironmentVariableA("USERPROFILE", buffer, sizeof buffer);
    if (length > 0 && length < sizeof buffer)
        return Joined(std::string(buffer, length), "AppData\\Local\\Tachyra");
    return {};
}

PrepareResult PrepareUserProgramFolder(const InstalledFiles& files, const std::string& folder, const ClipProgress&,
                                       const ClipChecker& check)
{
    const std::string encoderFolder = Joined(folder, "x264");
    std::error_code error;
    fs::create_directories(encoderFolder, error);
    if (error || !DirectoryExists(encoderFolder))
        return {PrepareOutcome::Failed, "cannot make the folder \"" + encoderFolder + "\": " + error.message(), false, {}};

    // The encoder is the installed one: one left from an earlier installation
    // is replaced.
    const std::string encoder = Joined(folder, EncoderPath);
    if (!SameBytes(files.adapter, encoder))
        if (std::string placeError = PlaceFile(files.adapter, encoder, true); !placeError.empty())
            return {PrepareOutcome::Failed, placeError, false, {}};
    // The information text only when there is none: the download keeps it new.
    const std::string readme = Joined(folder, ReadmePath);
    if (!FileExists(readme))
        if (std::string placeError = PlaceFile(files.readme, readme, false); !placeError.empty())
            return {PrepareOutcome::Failed, placeError, false, {}};

    const std::string clip = Joined(folder, ClipPath);
    const std::string memo = Joined(folder, ClipCheckPath);
    PrepareResult result{PrepareOutcome::Ready, {}, false, {}};
    if (FileExists(clip)) {
        const std::string problem = check(clip, memo);
        if (problem.empty())
            return result;
        result.notice = "The test clip \"" + clip + "\" was not the reference clip (" + problem + "); it is replaced.";
    }
    for (const std::string& installed : files.sharedClips) {
        if (!FileExists(installed))
            continue;
        if (const std::string problem = check(installed, memo); !problem.empty()) {
            result.notice += (result.notice.empty() ? "" : "\n") +
                             ("The installed test clip \"" + installed + "\" is not the reference clip (" + problem +
                              "); it is not used.");
            continue;
        }
        if (std::string placeError = PlaceFile(installed, clip, true); !placeError.empty())
            return {PrepareOutcome::Failed, placeError, false, result.notice};
        return result;
    }
    return {PrepareOutcome::Failed,
            "the installation has no reference clip to run (x264\\SVT_1080p50.mkv beside the program): install "
            "Tachyra again",
            false, result.notice};
}

// No program makes the clip on Windows: the installation brings it.
ClipLockLook LookAtClipLock(const std::string&) { return {}; }

bool ClipBeingMade(const std::string&) { return false; }

std::string EnterProgramFolder(const std::string& folder)
{
    if (!::SetCurrentDirectoryA(folder.c_str()))
        return "cannot change to the folder \"" + folder + "\": " + SystemErrorText(::GetLastError());
    OverrideProgramFolder(folder);
    return {};
}

} // namespace tachyra
