/*
 * Sends one body by HTTP POST and turns the outcome into a PostAnswer. The address is cracked and
 * a session opened before the one FetchOnce call, and a failure at either step returns at once
 * with its own text.
 */
#include "platform/Upload.h"
#include "platform/win32/WideText.h"
#include "platform/win32/WinHttp.h"

namespace tachyra {

PostAnswer PostToUrl(const std::string& url, std::string_view body, std::string_view contentType,
                     const DownloadLimits& limits, const std::function<bool()>& shouldStop)
{
    if (url.empty())
        return PostAnswer::Failed("no address to send to");
    Address address;
    if (!Crack(Wide(url), address))
        return PostAnswer::Failed("it is no http:// or https:// address");
    InternetHandle session(OpenSession(limits));
    if (!session)
        return PostAnswer::Failed("no HTTP connection could be set up");
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(limits.totalTimeoutSeconds);
    Answer answer;
    if (!FetchOnce(session.get(), address, Outgoing{L"POST", contentType, body}, shouldStop, deadline, limits,
                   answer)) {
        // FetchOnce gives one false for a stop and for a failure, so the callback is asked again
        // to tell them apart; only a failure sets noConnection.
        if (shouldStop && shouldStop()) {
            PostAnswer stopped = PostAnswer::Failed("the request was stopped");
            stopped.stopped = true;
            return stopped;
        }
        PostAnswer failed = PostAnswer::Failed("the server could not be reached, or gave no whole answer of at most " +
                                               std::to_string(limits.maxBytes) + " bytes in time");
        failed.noConnection = true;
        return failed;
    }
    PostAnswer posted;
    posted.answered = true;
    // The status is passed on untested: a 404 that FetchOnce delivers still counts as answered.
    posted.status = static_cast<long>(answer.status);
    posted.contentType = std::move(answer.contentType);
    posted.retryAfter = std::move(answer.retryAfter);
    posted.body = std::move(answer.body);
    return posted;
}

} // namespace tachyra
