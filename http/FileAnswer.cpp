/*
 * Sends a header, then a file's bytes, over one socket. The counts of bytes sent outlive each
 * call, so after WouldBlock send() resumes where it stopped; start() zeroes them for the next
 * answer.
 */
#include "http/FileAnswer.h"

#include <sys/sendfile.h>
#include <sys/socket.h>

#include <cerrno>

namespace tachyra::server {

void FileAnswer::start(std::string_view header, const BodyFile* file, std::size_t bodyBytes)
{
    // Only a view and a bare pointer are kept: the caller keeps the header's text and the file
    // alive until sending ends.
    header_ = header;
    file_ = file;
    bodyBytes_ = bodyBytes;
    headerSent_ = 0;
    bodySent_ = 0;
    error_ = 0;
}

FileAnswer::Progress FileAnswer::send(int socket)
{
    while (headerSent_ < header_.size()) {
        const ssize_t n = ::send(socket, header_.data() + headerSent_, header_.size() - headerSent_,
                                 MSG_NOSIGNAL | MSG_DONTWAIT | (bodyBytes_ > 0 ? MSG_MORE : 0));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return Progress::WouldBlock;
        if (n <= 0) {
            error_ = n < 0 ? errno : EPIPE;
            return Progress::Failed;
        }
        headerSent_ += static_cast<std::size_t>(n);
    }
    while (bodySent_ < bodyBytes_) {
        // Reading at an offset of its own leaves the descriptor's position alone, so many
        // connections can send one file at once.
        off_t offset = static_cast<off_t>(bodySent_);
        const ssize_t n = ::sendfile(socket, file_->descriptor(), &offset, bodyBytes_ - bodySent_);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return Progress::WouldBlock;
        // Only before the first body byte: the caller then sends the body from 0, which later
        // would repeat bytes.
        if (n < 0 && bodySent_ == 0 && (errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP)) {
            error_ = errno;
            return Progress::Unusable;
        }
        if (n <= 0) {
            // A file shorter than it says is no connection's fault, but the answer cannot be finished.
            error_ = n < 0 ? errno : EIO;
            return Progress::Failed;
        }
        bodySent_ += static_cast<std::size_t>(n);
    }
    return Progress::Done;
}

} // namespace tachyra::server
