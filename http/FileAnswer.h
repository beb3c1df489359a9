#pragma once
// Sending an answer whose body is a BodyFile: the header from memory, held
// back (MSG_MORE) so that it leaves with the body's first bytes, then the
// body by sendfile, each time as far as the socket takes it without waiting.
// The caller waits for room when told and calls again.
#include "http/BodyFile.h"

#include <cstddef>
#include <string_view>

namespace tachyra::server {

class FileAnswer {
public:
    enum class Progress {
        Done,       // all of it is out
        WouldBlock, // the socket is full: call again once it has room
        Failed,     // the connection failed (error())
        Unusable,   // sendfile cannot send to this socket: nothing of the body is out, send it another way
    };

    // Starts over for an answer of this header and the first `bodyBytes` bytes of `file`.
    void start(std::string_view header, const BodyFile* file, std::size_t bodyBytes);
    // Sends on the non-blocking `socket`. sendfile has no MSG_NOSIGNAL: a
    // reader that has gone raises SIGPIPE, which the process must ignore.
    Progress send(int socket);

    std::size_t headerSent() const { return headerSent_; }
    std::size_t bodySent() const { return bodySent_; }
    int error() const { return error_; }

private:
    std::string_view header_;
    const BodyFile* file_ = nullptr;
    std::size_t bodyBytes_ = 0;
    std::size_t headerSent_ = 0;
    std::size_t bodySent_ = 0;
    int error_ = 0;
};

} // namespace tachyra::server
