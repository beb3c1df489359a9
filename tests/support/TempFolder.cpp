/*
 * Provides scratch folders, a temporary change of the current directory and whole-file reads and
 * writes. Both classes do their work in a constructor that may throw and undo it in a destructor
 * that drops errors into an error_code. MakeProgramFolder joins the helpers: it copies the file
 * that FakeEncoderPath names and writes the readme through WriteBytes.
 */
#include "support/TempFolder.h"

#include "common/Settings.h"
#include "platform/files/FileSystem.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#ifdef _WIN32
#include <windows.h>
#endif

namespace fs = std::filesystem;

namespace tachyra::test {

TempFolder::TempFolder() : path_(MakeScratchFolder())
{
    if (path_.empty())
        throw std::runtime_error("cannot make a temporary folder");
}

TempFolder::~TempFolder()
{
    std::error_code ignored;
    fs::remove_all(path_, ignored);
}

std::string TempFolder::file(const std::string& relative) const { return path_ + PathSeparator() + relative; }

// The old directory is read in the initializer list, before the body changes it; read later, it
// would be the new one.
CurrentDirectory::CurrentDirectory(const std::string& path) : previous_(fs::current_path().string())
{
    fs::current_path(path);
}

CurrentDirectory::~CurrentDirectory()
{
    std::error_code ignored;
    fs::current_path(previous_, ignored);
}

std::string ReadBytes(const std::string& path)
{
    // Binary mode keeps \r\n as two bytes under Windows, where text mode would hand back \n alone.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

void WriteBytes(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out)
        throw std::runtime_error("cannot write " + path);
}

std::vector<std::string> FileNames(const std::string& folder)
{
    std::vector<std::string> names;
    // Subfolders are listed too, and the order is unspecified, so callers should not count on it.
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    return names;
}

std::string FakeEncoderPath()
{
#ifdef _WIN32
    // Beside this program's folder: ..\fake-encoder\x264.exe.
    char self[MAX_PATH + 1];
    const DWORD length = ::GetModuleFileNameA(nullptr, self, sizeof self);
    // The first parent_path drops the program's name, the second its folder: C:\b\tests\t.exe
    // leads to C:\b\fake-encoder\x264.exe.
    return (fs::path(std::string(self, length)).parent_path().parent_path() / "fake-encoder" / "x264.exe").string();
#else
    return TACHYRA_FAKE_ENCODER;
#endif
}

void MakeProgramFolder(const std::string& folder)
{
    // Comes first because copy_file does not create missing folders.
    fs::create_directories(fs::path(folder) / "x264");
    fs::copy_file(FakeEncoderPath(), fs::path(folder) / std::string(EncoderPath), fs::copy_options::overwrite_existing);
    WriteBytes((fs::path(folder) / std::string(ReadmePath)).string(), "Information text\r\nsecond line\r\n");
}

} // namespace tachyra::test
