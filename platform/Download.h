#pragma once
// HTTP download into a file. The body goes to a temporary file beside the
// target and is renamed over it only after a complete transfer with a 2xx
// status; on any failure the target stays exactly as it was.
#include <cstdint>
#include <functional>
#include <string>

namespace tachyra {

struct DownloadLimits {
    long connectTimeoutSeconds = 5;
    long totalTimeoutSeconds = 30;
    long maxRedirects = 3;
    std::uint64_t maxBytes = 16u * 1024u * 1024u;  // far above any real results table
};

// True when the target now holds the fetched body. `shouldStop`, when given,
// is asked often; once it says true the transfer ends promptly (a failure).
bool DownloadToFile(const std::string& url, const std::string& targetPath,
                    const std::function<bool()>& shouldStop = {}, const DownloadLimits& limits = {});

} // namespace tachyra
