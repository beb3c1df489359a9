/*
 * Fetches one web file into memory with libcurl, checks it, and only then writes it to the target
 * path. DownloadToFile sends its requests through a single easy handle in a loop: each redirect is
 * checked and followed by hand, and an answer that leads nowhere else ends the loop. That answer's
 * status, content type, encoding and the caller's own check must all pass before the file is
 * replaced.
 */
#include "platform/transfer/Download.h"

#include "platform/files/FileSystem.h"
#include "platform/transfer/HttpRules.h"
#include "platform/transfer/linux/CurlEasy.h"

namespace tachyra {

namespace {

// The host name of an address; "" when it has none.
std::string HostOf(const std::string& url)
{
    std::string host;
    // Without flags the parser wants a scheme, so text that has none gives "". The two clean-up
    // calls below accept null, so a failure needs no exit of its own.
    CURLU* parts = curl_url();
    char* name = nullptr;
    if (parts && curl_url_set(parts, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK &&
        curl_url_get(parts, CURLUPART_HOST, &name, 0) == CURLUE_OK && name)
        host = name;
    curl_free(name);
    curl_url_cleanup(parts);
    return host;
}

using Failure = DownloadResult::Failure;

// Status 0 stands for a failure with no HTTP status to report.
DownloadResult Failed(Failure failure, long status = 0) { return {failure, status}; }

// The kind of a transfer that libcurl could not complete.
Failure FailureOf(CURLcode code)
{
    switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
        return Failure::NameNotResolved;
    case CURLE_COULDNT_CONNECT:
        return Failure::Refused;
    case CURLE_OPERATION_TIMEDOUT:
        return Failure::TimedOut;
    // AskToStop returned 1, which is how a stop request shows up here.
    case CURLE_ABORTED_BY_CALLBACK:
        return Failure::Stopped;
    case CURLE_URL_MALFORMAT:
    case CURLE_UNSUPPORTED_PROTOCOL:
        return Failure::NoAddress;
    default:
        return Failure::Other;
    }
}

} // namespace

DownloadResult DownloadToFile(const std::string& url, const std::string& targetPath,
                              const std::function<bool()>& shouldStop, const DownloadLimits& limits,
                              const BodyCheck& accept)
{
    if (url.empty())
        return Failed(Failure::NoAddress);
    if (targetPath.empty())
        return Failed(Failure::NotWritten);
    if (shouldStop && shouldStop())
        return Failed(Failure::Stopped);
    EasyHandle easy;
    if (!easy.curl)
        return Failed(Failure::Other);
    Body body;
    CURL* curl = easy.curl;
    bool set = SetRules(curl, limits, body);
    set = set && SetStopCheck(curl, shouldStop);
    if (!set)
        return Failed(Failure::Other);

    const std::string host = HostOf(url);
    std::string address = url;
    long status = 0;
    // With maxRedirects at 2, `redirects` is 0 and 1 for the two that are followed; a third finds
    // it at 2 and is refused.
    for (long redirects = 0;; ++redirects) {
        // The cap counts for one answer, so the body of a redirect must not be added to the next
        // one.
        body.bytes.clear();
        if (curl_easy_setopt(curl, CURLOPT_URL, address.c_str()) != CURLE_OK)
            return Failed(Failure::NoAddress);
        const CURLcode code = curl_easy_perform(curl);
        // Asked before the code: WriteBody ends the transfer by returning 0, which libcurl reports
        // as a write error, and FailureOf would turn that into Other.
        if (body.tooLarge)
            return Failed(Failure::ContentRefused);
        if (code != CURLE_OK)
            return Failed(FailureOf(code));
        if (curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status) != CURLE_OK)
            return Failed(Failure::Other);
        char* location = nullptr;
        if (status < 300 || status > 399 || curl_easy_getinfo(curl, CURLINFO_REDIRECT_URL, &location) != CURLE_OK ||
            !location)
            break;
        // Another host could be anyone's.
        if (redirects >= limits.maxRedirects || !SameHost(HostOf(location), host))
            return Failed(Failure::ContentRefused, status);
        // The text belongs to the handle, so it is copied before the next request.
        address = location;
    }
    if (status < 200 || status > 299)
        return Failed(Failure::HttpStatus, status);
    char* type = nullptr;
    if (curl_easy_getinfo(curl, CURLINFO_CONTENT_TYPE, &type) != CURLE_OK || (type && IsHtmlContentType(type)))
        return Failed(Failure::ContentRefused, status);
    if (!IsIdentityEncoding(HeaderOf(curl, "Content-Encoding")))
        return Failed(Failure::ContentRefused, status);
    if (accept && !accept(body.bytes))
        return Failed(Failure::ContentRefused, status);
    if (!WriteFileReplacing(targetPath, body.bytes).ok())
        return Failed(Failure::NotWritten, status);
    return {Failure::None, status};
}

} // namespace tachyra
