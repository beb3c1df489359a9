#include "platform/Download.h"

#include "common/Settings.h"

#include <cerrno>
#include <cstdio>
#include <mutex>

#include <curl/curl.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tachyra {

namespace {

void InitialiseCurlOnce()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// The temporary file beside the target that receives the body.
struct PartFile {
    std::string path;
    int fd = -1;
    std::uint64_t written = 0;
    std::uint64_t maxBytes = 0;
    bool failed = false;

    bool open(const std::string& target)
    {
        path = target + ".part-XXXXXX";
        fd = ::mkostemp(path.data(), O_CLOEXEC);
        if (fd < 0)
            return false;
        // mkostemp makes the file private; the target is an ordinary data file.
        ::fchmod(fd, 0644);
        return true;
    }

    // Removes the file unless it has been renamed over the target.
    void discard()
    {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
        if (!path.empty())
            ::unlink(path.c_str());
        path.clear();
    }

    bool commit(const std::string& target)
    {
        bool ok = ::fsync(fd) == 0;
        ok = ::close(fd) == 0 && ok;
        fd = -1;
        if (!ok || std::rename(path.c_str(), target.c_str()) != 0)
            return false;
        path.clear();
        return true;
    }

    ~PartFile() { discard(); }
};

std::size_t WriteBody(char* data, std::size_t size, std::size_t count, void* user)
{
    auto* part = static_cast<PartFile*>(user);
    std::size_t length = size * count;
    if (part->written + length > part->maxBytes) {
        part->failed = true;
        return 0;  // anything but `length` makes the transfer fail
    }
    std::size_t done = 0;
    while (done < length) {
        ssize_t wrote = ::write(part->fd, data + done, length - done);
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote <= 0) {
            part->failed = true;
            return 0;
        }
        done += static_cast<std::size_t>(wrote);
    }
    part->written += length;
    return length;
}

int AskToStop(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    const auto* shouldStop = static_cast<const std::function<bool()>*>(user);
    return (*shouldStop && (*shouldStop)()) ? 1 : 0;
}

struct EasyHandle {
    CURL* curl = curl_easy_init();
    ~EasyHandle()
    {
        if (curl)
            curl_easy_cleanup(curl);
    }
};

const std::string& UserAgent()
{
    static const std::string agent = std::string(ApplicationTitle) + "/" + std::string(ProgramVersion);
    return agent;
}

} // namespace

bool DownloadToFile(const std::string& url, const std::string& targetPath,
                    const std::function<bool()>& shouldStop, const DownloadLimits& limits)
{
    if (url.empty() || targetPath.empty() || (shouldStop && shouldStop()))
        return false;
    InitialiseCurlOnce();
    EasyHandle easy;
    if (!easy.curl)
        return false;
    PartFile part;
    part.maxBytes = limits.maxBytes;
    if (!part.open(targetPath))
        return false;

    CURL* curl = easy.curl;
    bool set = curl_easy_setopt(curl, CURLOPT_URL, url.c_str()) == CURLE_OK;
    // Only plain web addresses, also after a redirect: never file:// or others.
    set = set && curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https") == CURLE_OK;
    set = set && curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https") == CURLE_OK;
    set = set && curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L) == CURLE_OK;
    set = set && curl_easy_setopt(curl, CURLOPT_MAXREDIRS, limits.maxRedirects) == CURLE_OK;
    set = set && curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, limits.connectTimeoutSeconds) == CURLE_OK;
    set = set && curl_easy_setopt(curl, CURLOPT_TIMEOUT, limits.totalTimeoutSeconds) == CURLE_OK;
    // A server that stops sending is cut off, at the latest at the total time-out.
    set = set && curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L) == CURLE_OK;
    set = set && curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, limits.totalTimeoutSeconds) == CURLE_OK;
    // Worker threads must not get signals from the resolver.
    set = set && curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L) == CURLE_OK;
    set = set && curl_easy_setopt(curl, CURLOPT_USERAGENT, UserAgent().c_str()) == CURLE_OK;
    set = set && curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &WriteBody) == CURLE_OK;
    set = set && curl_easy_setopt(curl, CURLOPT_WRITEDATA, &part) == CURLE_OK;
    set = set && curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L) == CURLE_OK;
    set = set && curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &AskToStop) == CURLE_OK;
    set = set && curl_easy_setopt(curl, CURLOPT_XFERINFODATA, const_cast<std::function<bool()>*>(&shouldStop)) == CURLE_OK;
    if (!set)
        return false;

    if (curl_easy_perform(curl) != CURLE_OK || part.failed)
        return false;
    long status = 0;
    if (curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status) != CURLE_OK || status < 200 || status > 299)
        return false;
    return part.commit(targetPath);
}

} // namespace tachyra
