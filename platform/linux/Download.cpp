#include "platform/Download.h"

#include "common/Settings.h"
#include "platform/PartFile.h"

#include <mutex>

#include <curl/curl.h>

namespace tachyra {

namespace {

void InitialiseCurlOnce()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// The body's file and what the transfer may still write to it.
struct Body {
    PartFile file;
    std::uint64_t written = 0;
    std::uint64_t maxBytes = 0;
    bool failed = false;
};

std::size_t WriteBody(char* data, std::size_t size, std::size_t count, void* user)
{
    auto* body = static_cast<Body*>(user);
    const std::size_t length = size * count;
    if (body->written + length > body->maxBytes || !body->file.write(data, length)) {
        body->failed = true;
        return 0;  // anything but `length` makes the transfer fail
    }
    body->written += length;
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
    Body body;
    body.maxBytes = limits.maxBytes;
    if (!body.file.open(targetPath))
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
    set = set && curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body) == CURLE_OK;
    set = set && curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L) == CURLE_OK;
    set = set && curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &AskToStop) == CURLE_OK;
    set = set && curl_easy_setopt(curl, CURLOPT_XFERINFODATA, const_cast<std::function<bool()>*>(&shouldStop)) == CURLE_OK;
    if (!set)
        return false;

    if (curl_easy_perform(curl) != CURLE_OK || body.failed)
        return false;
    long status = 0;
    if (curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status) != CURLE_OK || status < 200 || status > 299)
        return false;
    return body.file.commit();
}

} // namespace tachyra
