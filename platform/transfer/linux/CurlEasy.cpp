#include "platform/transfer/linux/CurlEasy.h"

#include "common/Settings.h"

#include <mutex>

namespace tachyra {

namespace {

std::size_t WriteBody(char* data, std::size_t size, std::size_t count, void* user)
{
    auto* body = static_cast<Body*>(user);
    const std::size_t length = size * count;
    if (body->bytes.size() + length > body->maxBytes) {
        body->tooLarge = true;
        return 0; // anything but `length` makes the transfer fail
    }
    body->bytes.append(data, length);
    return length;
}

const std::string& UserAgent()
{
    static const std::string agent = std::string(ApplicationTitle) + "/" + std::string(ProgramVersion);
    return agent;
}

} // namespace

EasyHandle::EasyHandle()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    curl = curl_easy_init();
}

EasyHandle::~EasyHandle()
{
    if (curl)
        curl_easy_cleanup(curl);
}

namespace {

int AskToStop(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    const auto* shouldStop = static_cast<const std::function<bool()>*>(user);
    return (*shouldStop && (*shouldStop)()) ? 1 : 0;
}

} // namespace

bool SetStopCheck(CURL* curl, const std::function<bool()>& shouldStop)
{
    return curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L) == CURLE_OK &&
           curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &AskToStop) == CURLE_OK &&
           curl_easy_setopt(curl, CURLOPT_XFERINFODATA, const_cast<std::function<bool()>*>(&shouldStop)) == CURLE_OK;
}

bool SetRules(CURL* curl, const DownloadLimits& limits, Body& body)
{
    body.maxBytes = limits.maxBytes;
    // Only plain web addresses, also after a redirect: never file:// or others.
    bool set = curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https") == CURLE_OK;
    // A redirect is the caller's to follow, one at a time, so that each is checked.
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
    return set;
}

std::string HeaderOf(CURL* curl, const char* name)
{
    struct curl_header* header = nullptr;
    if (curl_easy_header(curl, name, 0, CURLH_HEADER, -1, &header) != CURLHE_OK || !header || !header->value)
        return {};
    return header->value;
}

} // namespace tachyra
