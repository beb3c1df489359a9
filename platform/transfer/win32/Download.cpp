/*
 * Fetches one web file over WinHTTP into memory and replaces the target only after the answer has
 * passed its checks. DownloadToFile splits the address, opens one session and calls FetchOnce for
 * each hop, following redirects itself. The last answer then goes through the status, type,
 * encoding and caller's checks in turn.
 */
#include "platform/transfer/Download.h"
#include "platform/files/win32/WideText.h"
#include "platform/transfer/win32/WinHttp.h"

#include "platform/files/FileSystem.h"
#include "platform/transfer/HttpRules.h"

namespace tachyra {

namespace {

using Failure = DownloadResult::Failure;

DownloadResult Failed(Failure failure, long status = 0) { return {failure, status}; }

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
    // Set once, before the loop, so that all redirects together share the total time allowed.
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(limits.totalTimeoutSeconds);

    Address address;
    if (!Crack(Wide(url), address))
        return Failed(Failure::NoAddress);
    // Redirects are measured against the host first asked for; `address` changes with each hop.
    const std::wstring host = address.host;

    InternetHandle session(OpenSession(limits));
    if (!session)
        return Failed(Failure::Other);

    Answer answer;
    // With maxRedirects at 1, the first redirect is followed while `redirects` is 0; a second
    // finds it at 1 and is refused.
    for (long redirects = 0;; ++redirects) {
        // WinHTTP's own reasons stay behind FetchOnce: a stop and the deadline are told apart.
        if (!FetchOnce(session.get(), address, Outgoing{}, shouldStop, deadline, limits, answer))
            return Failed(shouldStop && shouldStop() ? Failure::Stopped
                          : Clock::now() >= deadline ? Failure::TimedOut
                                                     : Failure::Other);
        // A 3xx without a Location, such as 304, also leaves the loop and is then reported as
        // HttpStatus.
        if (answer.status < 300 || answer.status > 399 || answer.location.empty())
            break;
        // Another host could be anyone's; only plain web addresses are followed.
        Address next;
        // The order matters: Resolve makes a relative Location whole, Crack refuses what is not
        // http or https and fills `next`, and only then is there a host to compare.
        if (redirects >= limits.maxRedirects || !Crack(Resolve(address, answer.location), next) ||
            !SameHost(Ascii(next.host), Ascii(host)))
            return Failed(Failure::ContentRefused, static_cast<long>(answer.status));
        address = next;
    }
    const long status = static_cast<long>(answer.status);
    if (answer.status < 200 || answer.status > 299)
        return Failed(Failure::HttpStatus, status);
    if (IsHtmlContentType(answer.contentType) || !IsIdentityEncoding(answer.contentEncoding))
        return Failed(Failure::ContentRefused, status);
    if (accept && !accept(answer.body))
        return Failed(Failure::ContentRefused, status);
    if (!WriteFileReplacing(targetPath, answer.body).ok())
        return Failed(Failure::NotWritten, status);
    return {Failure::None, status};
}

} // namespace tachyra
