#include "platform/Download.h"

#include "common/Settings.h"
#include "platform/FileSystem.h"
#include "platform/HttpRules.h"

#include <mutex>

#include <curl/curl.h>

namespace tachyra {

namespace {

void InitialiseCurlOnce()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// The body of one answer, held until the whole transfer has been checked.
struct Body {
    std::string bytes;
    std::uint64_t maxBytes = 0;
    bool tooLarge = false;
};

std::size_t WriteBody(char* data, std::size_t size, std::size_t count, void* user)
{
    auto* body = static_cast<Body*>(user);
    const std::size_t length = size * count;
    if (body->bytes.size() + length > body->maxBytes) {
        body->tooLarge = true;
        return 0;  // anything but `length` makes the transfer fail
    }
    body->bytes.append(data, length);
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

// The host name of an address; "" when it has none.
std::string HostOf(const std::string& url)
{
    std::string host;
    CURLU* parts = curl_url();
    char* name = nullptr;
    if (parts && curl_url_set(parts, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK
        && curl_url_get(parts, CURLUPART_HOST, &name, 0) == CURLUE_OK && name)
        host = name;
    curl_free(name);
    curl_url_cleanup(parts);
    return host;
}

// A header of the last answer (of the last request, after redirects); "" when absent.
std::string HeaderOf(CURL* curl, const char* name)
{
    struct curl_header* header = nullptr;
    if (curl_easy_header(curl, name, 0, CURLH_HEADER, -1, &header) != CURLHE_OK || !header || !header->value)
        return {};
    return header->value;
}

const std::string& UserAgent()
{
    static const std::string agent = std::string(ApplicationTitle) + "/" + std::string(ProgramVersion);
    return agent;
}

} // namespace

bool DownloadToFile(const std::string& url, const std::string& targetPath,
                    const std::function<bool()>& shouldStop, const DownloadLimits& limits, const BodyCheck& accept)
{
    if (url.empty() || targetPath.empty() || (shouldStop && shouldStop()))
        return false;
    InitialiseCurlOnce();
    EasyHandle easy;
    if (!easy.curl)
        return false;
    Body body;
    body.maxBytes = limits.maxBytes;

    CURL* curl = easy.curl;
    // Only plain web addresses, also after a redirect: never file:// or others.
    bool set = curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https") == CURLE_OK;
    // Redirects are followed here, one at a time, so that each is checked.
    set = set && curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L) == CURLE_OK;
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

    const std::string host = HostOf(url);
    std::string address = url;
    long status = 0;
    for (long redirects = 0;; ++redirects) {
        body.bytes.clear();
        if (curl_easy_setopt(curl, CURLOPT_URL, address.c_str()) != CURLE_OK || curl_easy_perform(curl) != CURLE_OK
            || body.tooLarge)
            return false;
        if (curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status) != CURLE_OK)
            return false;
        char* location = nullptr;
        if (status < 300 || status > 399 || curl_easy_getinfo(curl, CURLINFO_REDIRECT_URL, &location) != CURLE_OK
            || !location)
            break;
        // Another host could be anyone's.
        if (redirects >= limits.maxRedirects || !SameHost(HostOf(location), host))
            return false;
        address = location;
    }
    if (status < 200 || status > 299)
        return false;
    char* type = nullptr;
    if (curl_easy_getinfo(curl, CURLINFO_CONTENT_TYPE, &type) != CURLE_OK || (type && IsHtmlContentType(type)))
        return false;
    if (!IsIdentityEncoding(HeaderOf(curl, "Content-Encoding")))
        return false;
    if (accept && !accept(body.bytes))
        return false;
    return WriteFileReplacing(targetPath, body.bytes).ok();
}

} // namespace tachyra
