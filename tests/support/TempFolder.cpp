#include "support/TempFolder.h"

#include <QtTest/QTest>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace tachyra::test {

TempFolder::TempFolder()
{
    std::string pattern = (fs::temp_directory_path() / "tachyra-test-XXXXXX").string();
    if (!mkdtemp(pattern.data()))
        qFatal("cannot make a temporary folder");
    path_ = pattern;
}

TempFolder::~TempFolder()
{
    std::error_code ignored;
    fs::remove_all(path_, ignored);
}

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
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void WriteBytes(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string FakeEncoderPath() { return TACHYRA_FAKE_ENCODER; }

void MakeProgramFolder(const std::string& folder)
{
    fs::create_directories(fs::path(folder) / "x264");
    fs::copy_file(FakeEncoderPath(), fs::path(folder) / "x264" / "x264", fs::copy_options::overwrite_existing);
    WriteBytes(folder + "/x264/Readme.txt", "Information text\r\nsecond line\r\n");
}

} // namespace tachyra::test
