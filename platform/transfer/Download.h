#pragma once
// HTTP download into a file. The body is put in place (WriteFileReplacing of
// platform/FileSystem.h) only after a complete transfer with a 2xx status and
// only when the caller's check accepts it; on any failure the target stays
// exactly as it was. The answer must be plain: no Content-Encoding other than
// identity, no text/html (an error page), and a redirect is followed only to
// the same host.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace tachyra {

struct DownloadLimits {
    long connectTimeoutSeconds = 5;
    long totalTimeoutSeconds = 30;
    long maxRedirects = 3;
    std::uint64_t maxBytes = 16u * 1024u * 1024u; // the results table has a cap of its own (report/TableLimits.h)
};

// Whether a fetched body may replace the target: the caller's test of its content.
using BodyCheck = std::function<bool(std::string_view body)>;

// What became of a download, as a kind the caller puts in its own words.
struct DownloadResult {
    enum class Failure {
        None,
        NoAddress,       // no address, or one that is no web address
        Stopped,         // shouldStop said so
        NameNotResolved, // the host name is not known
        Refused,         // the host did not take the connection
        TimedOut,        // no connection, or no whole answer, in time
        HttpStatus,      // an answer with a status other than 2xx (in `status`)
        ContentRefused, // an answer that is no file of ours: a web page, encoded, too large, refused by the check, a redirect elsewhere
        NotWritten, // the target could not be replaced
        Other,      // anything else on the way
    };
    Failure failure = Failure::None;
    long status = 0; // the HTTP status of the last answer, 0 when none came
    bool ok() const { return failure == Failure::None; }
    explicit operator bool() const { return ok(); }
};

// Whether the target now holds the fetched body, and if not, why. `shouldStop`,
// when given, is asked often; once it says true the transfer ends promptly (a
// failure). `accept`, when given, is asked about the complete body before it
// replaces the target.
DownloadResult DownloadToFile(const std::string& url, const std::string& targetPath,
                              const std::function<bool()>& shouldStop = {}, const DownloadLimits& limits = {},
                              const BodyCheck& accept = {});

} // namespace tachyra
