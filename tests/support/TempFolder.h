#pragma once
// A temporary folder for one test, removed afterwards, and a program folder
// laid out like the staged one (executable folder with x264/ inside).
#include <string>

namespace tachyra::test {

class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const std::string& path() const { return path_; }
    std::string file(const std::string& relative) const { return path_ + "/" + relative; }

private:
    std::string path_;
};

// Makes the current directory `path` for the life of the object.
class CurrentDirectory {
public:
    explicit CurrentDirectory(const std::string& path);
    ~CurrentDirectory();

private:
    std::string previous_;
};

std::string ReadBytes(const std::string& path);
void WriteBytes(const std::string& path, const std::string& bytes);
// Fills `folder`/x264 with the fake encoder (as x264/x264) and a small
// Readme.txt, as the staged program folder would have them.
void MakeProgramFolder(const std::string& folder);
std::string FakeEncoderPath();

} // namespace tachyra::test
