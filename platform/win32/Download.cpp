#include "platform/Download.h"
#include "platform/win32/WideText.h"

#include "common/Settings.h"
#include "platform/PartFile.h"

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
    bool open(HINTERNET connection, const std::wstring& path, bool secure, DWORD maxRedirects)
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
        ::WinHttpSetOption(handle_, WINHTTP_OPTION_MAX_HTTP_AUTOMATIC_REDIRECTS, &maxRedirects, sizeof maxRedirects);
        return true;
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
                    const std::function<bool()>& shouldStop, const DownloadLimits& limits)
{
    if (url.empty() || targetPath.empty() || (shouldStop && shouldStop()))
        return false;
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(limits.totalTimeoutSeconds);

    // Only plain web addresses: WinHTTP knows no others, also after a redirect.
    std::wstring address = Wide(url);
    URL_COMPONENTS parts{};
    parts.dwStructSize = sizeof parts;
    parts.dwSchemeLength = parts.dwHostNameLength = parts.dwUrlPathLength = parts.dwExtraInfoLength = static_cast<DWORD>(-1);
    if (!::WinHttpCrackUrl(address.c_str(), static_cast<DWORD>(address.size()), 0, &parts))
        return false;
    if (parts.nScheme != INTERNET_SCHEME_HTTP && parts.nScheme != INTERNET_SCHEME_HTTPS)
        return false;
    const std::wstring host(parts.lpszHostName, parts.dwHostNameLength);
    std::wstring path(parts.lpszUrlPath, parts.dwUrlPathLength);
    path.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);
    if (host.empty())
        return false;
    if (path.empty())
        path = L"/";

    PartFile part;
    if (!part.open(targetPath))
        return false;

    InternetHandle session(::WinHttpOpen(UserAgent().c_str(), WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME,
                                         WINHTTP_NO_PROXY_BYPASS, WINHTTP_FLAG_ASYNC));
    if (!session)
        return false;
    const DWORD connectMs = Milliseconds(limits.connectTimeoutSeconds);
    const DWORD totalMs = Milliseconds(limits.totalTimeoutSeconds);
    ::WinHttpSetTimeouts(session.get(), static_cast<int>(connectMs), static_cast<int>(connectMs),
                         static_cast<int>(totalMs), static_cast<int>(totalMs));
    InternetHandle connection(::WinHttpConnect(session.get(), host.c_str(), parts.nPort, 0));
    if (!connection)
        return false;

    Request request(shouldStop, deadline);
    if (!request.open(connection.get(), path, parts.nScheme == INTERNET_SCHEME_HTTPS,
                      static_cast<DWORD>(std::max(0L, limits.maxRedirects))))
        return false;
    if (request.send() != Step::Done || request.receiveResponse() != Step::Done)
        return false;

    DWORD status = 0;
    if (!request.numberHeader(WINHTTP_QUERY_STATUS_CODE, status) || status < 200 || status > 299)
        return false;
    DWORD announced = 0;
    const bool hasLength = request.numberHeader(WINHTTP_QUERY_CONTENT_LENGTH, announced);
    if (hasLength && announced > limits.maxBytes)
        return false;

    std::uint64_t written = 0;
    for (;;) {
        const char* data = nullptr;
        DWORD bytes = 0;
        if (request.read(data, bytes) != Step::Done)
            return false;
        if (bytes == 0)
            break;
        if (written + bytes > limits.maxBytes || !part.write(data, bytes))
            return false;
        written += bytes;
    }
    // A connection that closed early ends the body as if it were complete.
    if (hasLength && written != announced)
        return false;
    request.close();
    return part.commit();
}

} // namespace tachyra
