#pragma once
// The temporary file beside a download's target that receives the body. Only
// a commit puts it in the target's place; otherwise it is removed, and the
// target stays exactly as it was.
#include <cstddef>
#include <cstdint>
#include <string>

namespace tachyra {

class PartFile {
public:
    PartFile() = default;
    ~PartFile() { discard(); }
    PartFile(const PartFile&) = delete;
    PartFile& operator=(const PartFile&) = delete;

    // Makes a new file "<target>.part-<something unique>"; false when it cannot.
    bool open(const std::string& target);
    bool write(const char* data, std::size_t length);
    // Flushes and closes the file and renames it over the target.
    bool commit();
    // Closes and removes the file unless it has been committed.
    void discard();

private:
    std::string target_;
    std::string path_;
    std::intptr_t file_ = -1;
};

// What each system's file layer gives the part file: a new file made for
// writing beside `target` (its name in `path`; -1 when none could be made),
// writing all of a buffer, and closing with or without flushing first.
std::intptr_t CreateFileBeside(const std::string& target, std::string& path);
bool WriteToFile(std::intptr_t file, const char* data, std::size_t length);
bool FlushAndCloseFile(std::intptr_t file);
void CloseFile(std::intptr_t file);

} // namespace tachyra
