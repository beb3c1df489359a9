#pragma once
// Helpers of the Windows tests: scratch folders, files as bytes, the fake
// encoder, the environment and current directory for one test, and this
// program started again as a child.
#include <string>
#include <vector>

namespace tachyra::wintest {

// A new folder in the temporary folder, removed with everything in it.
class ScratchFolder {
public:
    ScratchFolder();
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    const std::string& path() const { return path_; }
    std::string file(const std::string& relative) const { return path_ + "\\" + relative; }

private:
    std::string path_;
};

class CurrentDirectory {
public:
    explicit CurrentDirectory(const std::string& path);
    ~CurrentDirectory();

private:
    std::string previous_;
};

// Sets environment variables ("NAME=value") for one test; children started
// meanwhile inherit them.
class ScopedEnvironment {
public:
    explicit ScopedEnvironment(const std::vector<std::string>& assignments);
    ~ScopedEnvironment();

private:
    std::vector<std::string> names_;
};

std::string ReadBytes(const std::string& path);
void WriteBytes(const std::string& path, const std::string& bytes);
std::vector<std::string> FileNames(const std::string& folder);

// The fake encoder built beside this program (..\fake-encoder\x264.exe).
std::string FakeEncoderPath();
// This program's own file.
std::string SelfPath();

// Process identifiers of every running process whose image name is `name`
// (letter case ignored).
std::vector<unsigned long> ProcessesNamed(const std::string& name);
// Handles this process holds now.
unsigned long OwnHandleCount();

// What this program does when started with "--child <mode> ...".
int RunAsChild(const std::vector<std::string>& args);

} // namespace tachyra::wintest
