#include "platform/Download.h"

#include "platform/FileSystem.h"
#include "platform/HttpRules.h"
#include "platform/linux/CurlEasy.h"

namespace tachyra {

namespace {

int AskToStop(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    const auto* shouldStop = static_cast<const std::function<bool()>*>(user);
    return (*shouldStop && (*shouldStop)()) ? 1 : 0;
}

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

} // namespace

bool DownloadToFile(const std::string& url, const std::string& targetPath,
                    const std::function<bool()>& shouldStop, const DownloadLimits& limits, const BodyCheck& accept)
{
    if (url.empty() || targetPath.empty() || (shouldStop && shouldStop()))
        return false;
    EasyHandle easy;
    if (!easy.curl)
        return false;
    Body body;
    CURL* curl = easy.curl;
    bool set = SetRules(curl, limits, body);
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
