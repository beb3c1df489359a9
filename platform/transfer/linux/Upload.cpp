/*
 * Sends one body by HTTP POST through libcurl and hands back the server's answer, or a failure put
 * into words. PostToUrl sets the shared rules and the POST options on a fresh handle, performs
 * once, and then sorts the outcome: too large, stopped, failed in libcurl, or answered. FaultOf
 * turns libcurl's codes into the kinds that TransferFailureText explains.
 */
#include "platform/transfer/Upload.h"

#include "platform/transfer/HttpRules.h"
#include "platform/transfer/linux/CurlEasy.h"

namespace tachyra {

namespace {

// Owns the header lines. libcurl keeps only the pointer it is given, so this object must live
// until the transfer is over.
struct HeaderList {
    curl_slist* list = nullptr;
    ~HeaderList() { curl_slist_free_all(list); }
    bool add(const std::string& line)
    {
        // On failure curl_slist_append returns null and leaves the old list as it was, so `list`
        // keeps its value and is still freed.
        curl_slist* longer = curl_slist_append(list, line.c_str());
        if (longer)
            list = longer;
        return longer != nullptr;
    }
};

TransferFault FaultOf(CURLcode code)
{
    switch (code) {
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_URL_MALFORMAT:
        return TransferFault::BadAddress;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
        return TransferFault::Resolve;
    case CURLE_COULDNT_CONNECT:
        return TransferFault::Connect;
    case CURLE_OPERATION_TIMEDOUT:
        return TransferFault::TimedOut;
    case CURLE_SSL_CONNECT_ERROR:
        return TransferFault::SecureChannel;
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CACERT_BADFILE:
        return TransferFault::Certificate;
    case CURLE_GOT_NOTHING:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_PARTIAL_FILE:
        return TransferFault::Broken;
    default:
        return TransferFault::Other;
    }
}

} // namespace

PostAnswer PostToUrl(const std::string& url, std::string_view body, std::string_view contentType,
                     const DownloadLimits& limits, const std::function<bool()>& shouldStop)
{
    if (url.empty())
        return PostAnswer::Failed("no address to send to");
    const auto failed = [&](TransferFault fault, const std::string& libraryText) {
        return PostAnswer::Failed(
            TransferFailureText({fault, libraryText}, url, limits.totalTimeoutSeconds, limits.maxBytes), fault);
    };
    EasyHandle easy;
    if (!easy.curl)
        return failed(TransferFault::Setup, {});
    CURL* curl = easy.curl;
    Body answerBody;
    HeaderList headers;
    char error[CURL_ERROR_SIZE] = {};
    // No "Expect: 100-continue": the body is small and goes at once.
    bool set = SetRules(curl, limits, answerBody) && headers.add("Content-Type: " + std::string(contentType)) &&
               headers.add("Expect:");
    set = set && curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error) == CURLE_OK;
    set = set && curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.list) == CURLE_OK;
    set = set && curl_easy_setopt(curl, CURLOPT_POST, 1L) == CURLE_OK;
    // libcurl does not copy these bytes: they must stay in place until curl_easy_perform returns.
    // The size set next lets the body hold zero bytes and need no closing one; otherwise libcurl
    // would measure it with strlen.
    set = set && curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.data()) == CURLE_OK;
    set = set && curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size())) == CURLE_OK;
    set = set && curl_easy_setopt(curl, CURLOPT_URL, url.c_str()) == CURLE_OK;
    set = set && SetStopCheck(curl, shouldStop);
    if (!set)
        return failed(TransferFault::Setup, {});

    const CURLcode code = curl_easy_perform(curl);
    // Comes before the look at `code`, which is only a general write error when WriteBody refused
    // the data.
    if (answerBody.tooLarge)
        return failed(TransferFault::TooLarge, {});
    if (code == CURLE_ABORTED_BY_CALLBACK) {
        PostAnswer stopped = PostAnswer::Failed("the request was stopped");
        stopped.stopped = true;
        return stopped;
    }
    // The buffer holds the detailed message when libcurl wrote one; if it is still empty, the
    // general text for the code is used.
    if (code != CURLE_OK)
        return failed(FaultOf(code), std::string("libcurl: ") + (error[0] ? error : curl_easy_strerror(code)));

    PostAnswer answer;
    // A 404 or a 302 is an answer too: the status is left for the caller to judge.
    answer.answered = curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &answer.status) == CURLE_OK;
    if (!answer.answered)
        return failed(TransferFault::Broken, {});
    // The string belongs to the handle, which closes on return, so it is copied into the answer.
    char* type = nullptr;
    if (curl_easy_getinfo(curl, CURLINFO_CONTENT_TYPE, &type) == CURLE_OK && type)
        answer.contentType = type;
    answer.retryAfter = HeaderOf(curl, "Retry-After");
    answer.body = std::move(answerBody.bytes);
    return answer;
}

} // namespace tachyra
