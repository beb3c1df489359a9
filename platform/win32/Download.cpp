#include "platform/Download.h"
#include "platform/win32/WideText.h"

#include "common/Settings.h"
#include "platform/FileSystem.h"
#include "platform/HttpRules.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>

#include <windows.h>
#include <winhttp.h>

namespace tachyra {

namespace {

using Clock = std::chrono::steady_clock;

class InternetHandle {
public:
    explicit InternetHandle(HINTERNET handle = nullptr) : handle_(handle) {}
    ~InternetHandle() { close(); }
    InternetHandle(const InternetHandle&) = delete;
    InternetHandle& operator=(const InternetHandle&) = delete;
    HINTERNET get() const { return handle_; }
    explicit operator bool() const { return handle_ != nullptr; }
    void close()
    {
        if (handle_)
            ::WinHttpCloseHandle(handle_);
        handle_ = nullptr;
    }

private:
    HINTERNET handle_;
};

// What the status callback reports back. The request works asynchronously, so
// that a stop request or the total time-out can close it at any moment; the
// callback may still run until the request handle has closed, so the state
// lives on the heap and the callback holds its own share of it until then.
struct Transfer {
    HANDLE stepDone = ::CreateEventA(nullptr, FALSE, FALSE, nullptr);
    std::atomic<bool> failed{false};
    std::atomic<DWORD> available{0};
    std::atomic<DWORD> bytesRead{0};
    std::array<char, 16 * 1024> buffer{};

    ~Transfer()
    {
        if (stepDone)
            ::CloseHandle(stepDone);
    }
};

void CALLBACK OnStatus(HINTERNET, DWORD_PTR context, DWORD status, LPVOID information, DWORD length)
{
    auto* share = reinterpret_cast<std::shared_ptr<Transfer>*>(context);
    if (!share)
        return;
    Transfer& transfer = **share;
    switch (status) {
    case WINHTTP_CALLBACK_STATUS_SENDREQUEST_COMPLETE:
    case WINHTTP_CALLBACK_STATUS_HEADERS_AVAILABLE:
        ::SetEvent(transfer.stepDone);
        break;
    case WINHTTP_CALLBACK_STATUS_DATA_AVAILABLE:
        transfer.available = information ? *static_cast<DWORD*>(information) : 0;
        ::SetEvent(transfer.stepDone);
        break;
    case WINHTTP_CALLBACK_STATUS_READ_COMPLETE:
        transfer.bytesRead = length;
        ::SetEvent(transfer.stepDone);
        break;
    case WINHTTP_CALLBACK_STATUS_REQUEST_ERROR:
        transfer.failed = true;
        ::SetEvent(transfer.stepDone);
        break;
    case WINHTTP_CALLBACK_STATUS_HANDLE_CLOSING:
        delete share;
        break;
    default:
        break;
    }
}

enum class Step { Done, Failed, Stopped };

class Request {
public:
    Request(const std::function<bool()>& shouldStop, Clock::time_point deadline)
        : shouldStop_(shouldStop), deadline_(deadline), transfer_(std::make_shared<Transfer>())
    {
    }

    ~Request() { close(); }

    // Opens the request and hands the callback its share of the state.
    bool open(HINTERNET connection, const std::wstring& path, bool secure)
    {
        if (!transfer_->stepDone)
            return false;
        handle_ = ::WinHttpOpenRequest(connection, L"GET", path.c_str(), nullptr, WINHTTP_NO_REFERER,
                                       WINHTTP_DEFAULT_ACCEPT_TYPES, secure ? WINHTTP_FLAG_SECURE : 0);
        if (!handle_)
            return false;
        if (::WinHttpSetStatusCallback(handle_, OnStatus,
                                       WINHTTP_CALLBACK_FLAG_ALL_COMPLETIONS | WINHTTP_CALLBACK_FLAG_HANDLES, 0) ==
            WINHTTP_INVALID_STATUS_CALLBACK)
            return false;
        auto* share = new std::shared_ptr<Transfer>(transfer_);
        DWORD_PTR context = reinterpret_cast<DWORD_PTR>(share);
        if (!::WinHttpSetOption(handle_, WINHTTP_OPTION_CONTEXT_VALUE, &context, sizeof context)) {
            delete share;
            return false;
        }
        // Redirects are followed by the caller, one at a time, so that each is checked.
        DWORD noRedirects = WINHTTP_DISABLE_REDIRECTS;
        return ::WinHttpSetOption(handle_, WINHTTP_OPTION_DISABLE_FEATURE, &noRedirects, sizeof noRedirects) != 0;
    }

    Step send()
    {
        if (!::WinHttpSendRequest(handle_, WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA, 0, 0, 0))
            return Step::Failed;
        return wait();
    }

    Step receiveResponse()
    {
        if (!::WinHttpReceiveResponse(handle_, nullptr))
            return Step::Failed;
        return wait();
    }

    // One read; `bytes` 0 at the end of the body. What is there is asked
    // for first and no more is read: a read for more than has arrived may
    // wait for the rest inside WinHTTP, out of reach of a stop request.
    Step read(const char*& data, DWORD& bytes)
    {
        data = transfer_->buffer.data();
        bytes = 0;
        transfer_->available = 0;
        if (!::WinHttpQueryDataAvailable(handle_, nullptr))
            return Step::Failed;
        Step step = wait();
        const DWORD available = transfer_->available;
        if (step != Step::Done || available == 0)
            return step;
        transfer_->bytesRead = 0;
        const DWORD wanted = std::min<DWORD>(available, static_cast<DWORD>(transfer_->buffer.size()));
        if (!::WinHttpReadData(handle_, transfer_->buffer.data(), wanted, nullptr))
            return Step::Failed;
        step = wait();
        bytes = transfer_->bytesRead;
        return step;
    }

    bool numberHeader(DWORD query, DWORD& value) const
    {
        DWORD size = sizeof value;
        return ::WinHttpQueryHeaders(handle_, query | WINHTTP_QUERY_FLAG_NUMBER, WINHTTP_HEADER_NAME_BY_INDEX, &value,
                                     &size, WINHTTP_NO_HEADER_INDEX) != 0;
    }

    // A header of the answer as text; "" when it is absent.
    std::wstring textHeader(DWORD query) const
    {
        DWORD size = 0;
        ::WinHttpQueryHeaders(handle_, query, WINHTTP_HEADER_NAME_BY_INDEX, WINHTTP_NO_OUTPUT_BUFFER, &size,
                              WINHTTP_NO_HEADER_INDEX);
        if (::GetLastError() != ERROR_INSUFFICIENT_BUFFER || size == 0)
            return {};
        std::wstring value(size / sizeof(wchar_t) + 1, L'\0');
        size = static_cast<DWORD>(value.size() * sizeof(wchar_t));
        if (!::WinHttpQueryHeaders(handle_, query, WINHTTP_HEADER_NAME_BY_INDEX, value.data(), &size,
                                   WINHTTP_NO_HEADER_INDEX))
            return {};
        value.resize(size / sizeof(wchar_t));
        return value;
    }

    // Closes the request. An operation still pending ends on its own time;
    // until the handle has closed, the callback keeps its share of the state.
    void close()
    {
        if (handle_)
            ::WinHttpCloseHandle(handle_);
        handle_ = nullptr;
    }

private:
    // Waits for the callback, asking about a stop every few milliseconds.
    Step wait()
    {
        for (;;) {
            if (::WaitForSingleObject(transfer_->stepDone, 50) == WAIT_OBJECT_0)
                return transfer_->failed ? Step::Failed : Step::Done;
            if ((shouldStop_ && shouldStop_()) || Clock::now() >= deadline_)
                return Step::Stopped;
        }
    }

    const std::function<bool()>& shouldStop_;
    Clock::time_point deadline_;
    std::shared_ptr<Transfer> transfer_;
    HINTERNET handle_ = nullptr;
};

// An address taken apart; only plain web addresses.
struct Address {
    bool secure = false;
    std::wstring host;
    INTERNET_PORT port = 0;
    std::wstring path;  // with the query
};

bool Crack(const std::wstring& text, Address& address)
{
    URL_COMPONENTS parts{};
    parts.dwStructSize = sizeof parts;
    parts.dwSchemeLength = parts.dwHostNameLength = parts.dwUrlPathLength = parts.dwExtraInfoLength = static_cast<DWORD>(-1);
    if (!::WinHttpCrackUrl(text.c_str(), static_cast<DWORD>(text.size()), 0, &parts))
        return false;
    if (parts.nScheme != INTERNET_SCHEME_HTTP && parts.nScheme != INTERNET_SCHEME_HTTPS)
        return false;
    address.secure = parts.nScheme == INTERNET_SCHEME_HTTPS;
    address.host.assign(parts.lpszHostName, parts.dwHostNameLength);
    address.port = parts.nPort;
    address.path.assign(parts.lpszUrlPath, parts.dwUrlPathLength);
    address.path.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);
    if (address.path.empty())
        address.path = L"/";
    return !address.host.empty();
}

// A redirect's Location as a whole address, against the address that gave it.
std::wstring Resolve(const Address& from, const std::wstring& location)
{
    const std::wstring scheme = from.secure ? L"https:" : L"http:";
    if (location.find(L"://") != std::wstring::npos)
        return location;
    if (location.rfind(L"//", 0) == 0)
        return scheme + location;
    const std::wstring origin = scheme + L"//" + from.host + L":" + std::to_wstring(from.port);
    if (location.rfind(L"/", 0) == 0)
        return origin + location;
    const std::wstring path = from.path.substr(0, from.path.find(L'?'));
    return origin + path.substr(0, path.rfind(L'/') + 1) + location;
}

// Header values and host names are plain ASCII; anything else stays unequal to them.
std::string Ascii(const std::wstring& text)
{
    std::string out;
    for (wchar_t c : text)
        out += c < 0x80 ? static_cast<char>(c) : '?';
    return out;
}

// One answer, its redirect not followed.
struct Answer {
    DWORD status = 0;
    std::wstring location;
    std::string contentType;
    std::string contentEncoding;
    std::string body;
};

bool FetchOnce(HINTERNET session, const Address& address, const std::function<bool()>& shouldStop,
               Clock::time_point deadline, const DownloadLimits& limits, Answer& answer)
{
    answer = Answer{};
    InternetHandle connection(::WinHttpConnect(session, address.host.c_str(), address.port, 0));
    if (!connection)
        return false;
    Request request(shouldStop, deadline);
    if (!request.open(connection.get(), address.path, address.secure))
        return false;
    if (request.send() != Step::Done || request.receiveResponse() != Step::Done)
        return false;
    if (!request.numberHeader(WINHTTP_QUERY_STATUS_CODE, answer.status))
        return false;
    answer.location = request.textHeader(WINHTTP_QUERY_LOCATION);
    answer.contentType = Ascii(request.textHeader(WINHTTP_QUERY_CONTENT_TYPE));
    answer.contentEncoding = Ascii(request.textHeader(WINHTTP_QUERY_CONTENT_ENCODING));
    DWORD announced = 0;
    const bool hasLength = request.numberHeader(WINHTTP_QUERY_CONTENT_LENGTH, announced);
    if (hasLength && announced > limits.maxBytes)
        return false;

    for (;;) {
        const char* data = nullptr;
        DWORD bytes = 0;
        if (request.read(data, bytes) != Step::Done)
            return false;
        if (bytes == 0)
            break;
        if (answer.body.size() + bytes > limits.maxBytes)
            return false;
        answer.body.append(data, bytes);
    }
    // A connection that closed early ends the body as if it were complete.
    if (hasLength && answer.body.size() != announced)
        return false;
    request.close();
    return true;
}

const std::wstring& UserAgent()
{
    static const std::wstring agent = Wide(std::string(ApplicationTitle) + "/" + std::string(ProgramVersion));
    return agent;
}

DWORD Milliseconds(long seconds)
{
    return seconds <= 0 ? 0 : static_cast<DWORD>(std::min<long long>(seconds * 1000LL, 0x7FFFFFFF));
}

} // namespace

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

    InternetHandle session(::WinHttpOpen(UserAgent().c_str(), WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME,
                                         WINHTTP_NO_PROXY_BYPASS, WINHTTP_FLAG_ASYNC));
    if (!session)
        return false;
    const DWORD connectMs = Milliseconds(limits.connectTimeoutSeconds);
    const DWORD totalMs = Milliseconds(limits.totalTimeoutSeconds);
    ::WinHttpSetTimeouts(session.get(), static_cast<int>(connectMs), static_cast<int>(connectMs),
                         static_cast<int>(totalMs), static_cast<int>(totalMs));

    Answer answer;
    for (long redirects = 0;; ++redirects) {
        if (!FetchOnce(session.get(), address, shouldStop, deadline, limits, answer))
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
