/*
 * Sends one body by HTTP POST over WinHTTP and turns the outcome into a PostAnswer. The address is
 * split first, so a bad one costs no session; FetchOnce then does the whole exchange and fills
 * either `answer` or `failure`.
 */
#include "platform/transfer/Upload.h"
#include "platform/files/win32/WideText.h"
#include "platform/transfer/win32/WinHttp.h"

namespace tachyra {

PostAnswer PostToUrl(const std::string& url, std::string_view body, std::string_view contentType,
                     const DownloadLimits& limits, const std::function<bool()>& shouldStop)
{
    if (url.empty())
        return PostAnswer::Failed("no address to send to");
    const auto failed = [&](const TransferFailure& failure) {
        return PostAnswer::Failed(TransferFailureText(failure, url, limits.totalTimeoutSeconds, limits.maxBytes),
                                  failure.fault);
    };
    Address address;
    if (!Crack(Wide(url), address))
        return failed({TransferFault::BadAddress, {}});
    InternetHandle session(OpenSession(limits));
    if (!session)
        return failed({TransferFault::Setup, {}});
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(limits.totalTimeoutSeconds);
    Answer answer;
    TransferFailure failure;
    if (!FetchOnce(session.get(), address, Outgoing{L"POST", contentType, body}, shouldStop, deadline, limits, answer,
                   &failure)) {
        // FetchOnce returns false for a stop as for any other failure, and `failure` does not tell
        // them apart, so the question is put again here, before `failure` is used.
        if (shouldStop && shouldStop()) {
            PostAnswer stopped = PostAnswer::Failed("the request was stopped");
            stopped.stopped = true;
            return stopped;
        }
        return failed(failure);
    }
    PostAnswer posted;
    // FetchOnce succeeds whatever the status, so a 500 or an unfollowed 302 arrives here as well.
    posted.answered = true;
    posted.status = static_cast<long>(answer.status);
    posted.contentType = std::move(answer.contentType);
    posted.retryAfter = std::move(answer.retryAfter);
    posted.body = std::move(answer.body);
    return posted;
}

} // namespace tachyra
