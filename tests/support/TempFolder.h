#pragma once
// Files for one test, shared by the Linux and the Windows tests: a temporary
// folder removed afterwards, the current directory for a while, files as
// bytes, and a program folder laid out like the staged one.
#include <string>
#include <vector>

namespace tachyra::test {

class TempFolder {
public:
    TempFolder(); // throws std::runtime_error when no folder can be made
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const std::string& path() const { return path_; }
    // `relative` below the folder, joined with this system's separator.
    std::string file(const std::string& relative) const;

private:
    std::string path_;
};

// Makes the current directory `path` for the life of the object.
class CurrentDirectory {
public:
    explicit CurrentDirectory(const std::string& path);
    ~CurrentDirectory();
    CurrentDirectory(const CurrentDirectory&) = delete;
    CurrentDirectory& operator=(const CurrentDirectory&) = delete;

private:
    std::string previous_;
};

std::string ReadBytes(const std::string& path);                     // "" when it cannot be read
void WriteBytes(const std::string& path, const std::string& bytes); // throws std::runtime_error
std::vector<std::string> FileNames(const std::string& folder);

// The fake encoder built for the tests.
std::string FakeEncoderPath();
// Fills `folder`/x264 with the fake encoder (under the encoder's file name)
// and a small Readme.txt, as the staged program folder would have them.
void MakeProgramFolder(const std::string& folder);

} // namespace tachyra::test
