#pragma once
// An answer's body that many requests share, also as a sealed memory file:
// a connection then hands the kernel the file's pages (sendfile) instead of
// copying the bytes into every answer. All readers of the table read the
// same few pages, which stay in the processor's cache; copies would be new
// pages for every answer, on the server's side and on the reader's.
#include <cstddef>
#include <memory>
#include <string_view>

namespace tachyra::server {

class BodyFile {
public:
    // A file of these bytes, written once and sealed; nullptr when the
    // system gives none (no descriptor left, no memory files): the answers
    // then copy the bytes, as they would without it.
    static std::shared_ptr<const BodyFile> Of(std::string_view bytes);

    ~BodyFile();
    BodyFile(const BodyFile&) = delete;
    BodyFile& operator=(const BodyFile&) = delete;

    int descriptor() const { return descriptor_; }
    std::size_t size() const { return size_; }

private:
    BodyFile(int descriptor, std::size_t size) : descriptor_(descriptor), size_(size) {}

    const int descriptor_;
    const std::size_t size_;
};

} // namespace tachyra::server
