#include "platform/Download.h"
#include "platform/win32/WideText.h"
#include "platform/win32/WinHttp.h"

#include "platform/FileSystem.h"
#include "platform/HttpRules.h"

namespace tachyra {

bool DownloadToFile(const std::string& url, const std::string& targetPath,
                    const std::function<bool()>& shouldStop, const DownloadLimits& limits, const BodyCheck& accept)
{
    if (url.empty() || targetPath.empty() || (shouldStop && shouldStop()))
        return false;
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(limits.totalTimeoutSeconds);

    Address address;
    if (!Crack(Wide(url), address))
        return false;
    const std::wstring host = address.host;

    InternetHandle session(OpenSession(limits));
    if (!session)
        return false;

    Answer answer;
    for (long redirects = 0;; ++redirects) {
        if (!FetchOnce(session.get(), address, Outgoing{}, shouldStop, deadline, limits, answer))
            return false;
        if (answer.status < 300 || answer.status > 399 || answer.location.empty())
            break;
        // Another host could be anyone's; only plain web addresses are followed.
        Address next;
        if (redirects >= limits.maxRedirects || !Crack(Resolve(address, answer.location), next)
            || !SameHost(Ascii(next.host), Ascii(host)))
            return false;
        address = next;
    }
    if (answer.status < 200 || answer.status > 299)
        return false;
    if (IsHtmlContentType(answer.contentType) || !IsIdentityEncoding(answer.contentEncoding))
        return false;
    if (accept && !accept(answer.body))
        return false;
    return WriteFileReplacing(targetPath, answer.body).ok();
}

} // namespace tachyra
