/*
 * Runs single HTTP exchanges over asynchronous WinHTTP while looking synchronous to its callers.
 * OpenSession makes the asynchronous session, and FetchOnce takes one Request through open, send,
 * receiveResponse, the header queries and repeated reads. Each network step starts an operation
 * and then waits on an event that OnStatus sets from WinHTTP's side; their common state is a
 * Transfer held by both. Crack, Resolve and Ascii prepare addresses and header text, and
 * FailureOfWinHttpError sorts error codes into kinds of failure.
 */
#include "platform/transfer/win32/WinHttp.h"
#include "platform/files/win32/WideText.h"

#include "common/Settings.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <memory>

namespace tachyra {

namespace {


// What the status callback reports back. The request works asynchronously, so
// that a stop request or the total time-out can close it at any moment; the
// callback may still run until the request handle has closed, so the state
// lives on the heap and the callback holds its own share of it until then.
struct Transfer {
    // Auto-reset and unset at first: a successful wait uses up the signal, so the next step does
    // not mistake it for its own.
    HANDLE stepDone = ::CreateEventA(nullptr, FALSE, FALSE, nullptr);
    // Not cleared again once set, so a Request that has failed cannot be used for another
    // exchange.
    std::atomic<bool> failed{false};
    std::atomic<DWORD> error{0}; // the WinHTTP error code of the failure
    std::atomic<DWORD> available{0};
    std::atomic<DWORD> bytesRead{0};
    // Part of the shared state, so that a read still pending after a stop has valid memory to
    // write to.
    std::array<char, 16 * 1024> buffer{};

    ~Transfer()
    {
        if (stepDone)
            ::CloseHandle(stepDone);
    }
};

void CALLBACK OnStatus(HINTERNET, DWORD_PTR context, DWORD status, LPVOID information, DWORD length)
{
    // The context is the heap-allocated shared_ptr made in Request::open. It is null for a
    // notification that comes before the context is set, or when setting it failed.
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
        // `information` is good only during the callback, so the number is copied out before the
        // waiting thread is woken.
        transfer.available = information ? *static_cast<DWORD*>(information) : 0;
        ::SetEvent(transfer.stepDone);
        break;
    case WINHTTP_CALLBACK_STATUS_READ_COMPLETE:
        // For this notification `length` is the count of bytes put into the buffer.
        transfer.bytesRead = length;
        ::SetEvent(transfer.stepDone);
        break;
    // The code and the flag are stored before the event is set, since the waiting thread reads
    // them as soon as it wakes.
    case WINHTTP_CALLBACK_STATUS_REQUEST_ERROR:
        if (information)
            transfer.error = static_cast<WINHTTP_ASYNC_RESULT*>(information)->dwError;
        transfer.failed = true;
        ::SetEvent(transfer.stepDone);
        break;
    // The last notification for a handle. Dropping the share may destroy the Transfer, if the
    // Request has gone already, so `transfer` must not be touched after this.
    case WINHTTP_CALLBACK_STATUS_HANDLE_CLOSING:
        delete share;
        break;
    default:
        break;
    }
}

enum class Step { Done, Failed, Stopped, TimedOut };

// One exchange, used once and in order: open, send, receiveResponse, header queries, then read
// until it gives 0 bytes. It keeps a reference to `shouldStop`, which must outlive it.
class Request {
public:
    Request(const std::function<bool()>& shouldStop, Clock::time_point deadline)
        : shouldStop_(shouldStop), deadline_(deadline), transfer_(std::make_shared<Transfer>())
    {
    }

    ~Request() { close(); }

    // Opens the request and hands the callback its share of the state.
    bool open(HINTERNET connection, const wchar_t* verb, const std::wstring& path, bool secure)
    {
        if (!transfer_->stepDone)
            return false;
        handle_ = ::WinHttpOpenRequest(connection, verb, path.c_str(), nullptr, WINHTTP_NO_REFERER,
                                       WINHTTP_DEFAULT_ACCEPT_TYPES, secure ? WINHTTP_FLAG_SECURE : 0);
        if (!handle_)
            return false;
        // The HANDLES flag is what brings HANDLE_CLOSING; without it the callback's share would
        // not be freed.
        if (::WinHttpSetStatusCallback(handle_, OnStatus,
                                       WINHTTP_CALLBACK_FLAG_ALL_COMPLETIONS | WINHTTP_CALLBACK_FLAG_HANDLES,
                                       0) == WINHTTP_INVALID_STATUS_CALLBACK)
            return false;
        // The second owner of the state. Once the context is set, this pointer belongs to the
        // callback, and later failures must leave its deletion to HANDLE_CLOSING.
        auto* share = new std::shared_ptr<Transfer>(transfer_);
        DWORD_PTR context = reinterpret_cast<DWORD_PTR>(share);
        if (!::WinHttpSetOption(handle_, WINHTTP_OPTION_CONTEXT_VALUE, &context, sizeof context)) {
            // The callback has not been given the pointer, so it would not be deleted there.
            delete share;
            return false;
        }
        // Redirects are followed by the caller, one at a time, so that each is checked.
        DWORD noRedirects = WINHTTP_DISABLE_REDIRECTS;
        return ::WinHttpSetOption(handle_, WINHTTP_OPTION_DISABLE_FEATURE, &noRedirects, sizeof noRedirects) != 0;
    }

    // The body stays the caller's until the send has completed.
    Step send(const std::wstring& headers, std::string_view body)
    {
        const DWORD length = static_cast<DWORD>(body.size());
        // A header length of -1 tells WinHTTP to measure the zero-terminated text itself. The body
        // length is given twice, as the part sent now and as the total, because the whole body
        // goes with this call.
        if (!::WinHttpSendRequest(handle_, headers.empty() ? WINHTTP_NO_ADDITIONAL_HEADERS : headers.c_str(),
                                  headers.empty() ? 0 : static_cast<DWORD>(-1L),
                                  body.empty() ? WINHTTP_NO_REQUEST_DATA : const_cast<char*>(body.data()), length,
                                  length, 0))
            return failedNow();
        return wait();
    }

    // Needs a completed send. The header queries work only after this has returned Done.
    Step receiveResponse()
    {
        if (!::WinHttpReceiveResponse(handle_, nullptr))
            return failedNow();
        return wait();
    }

    // The WinHTTP error code of the last failed step, 0 when none is known.
    DWORD error() const { return transfer_->error; }

    // One read; `bytes` 0 at the end of the body. What is there is asked
    // for first and no more is read: a read for more than has arrived may
    // wait for the rest inside WinHTTP, out of reach of a stop request.
    Step read(const char*& data, DWORD& bytes)
    {
        // Points into the shared buffer, so the caller must use or copy the bytes before the next
        // read overwrites them.
        data = transfer_->buffer.data();
        bytes = 0;
        transfer_->available = 0;
        if (!::WinHttpQueryDataAvailable(handle_, nullptr))
            return failedNow();
        Step step = wait();
        const DWORD available = transfer_->available;
        // Done with nothing available is the end of the body; `bytes` is still 0 and tells the
        // caller so.
        if (step != Step::Done || available == 0)
            return step;
        transfer_->bytesRead = 0;
        // With 20,000 bytes available, this read takes 16,384, the size of the buffer, and the
        // rest is left for the next call.
        const DWORD wanted = std::min<DWORD>(available, static_cast<DWORD>(transfer_->buffer.size()));
        if (!::WinHttpReadData(handle_, transfer_->buffer.data(), wanted, nullptr))
            return failedNow();
        step = wait();
        bytes = transfer_->bytesRead;
        return step;
    }

    // False when the header is absent or is not a number; `value` should then not be relied on.
    bool numberHeader(DWORD query, DWORD& value) const
    {
        DWORD size = sizeof value;
        return ::WinHttpQueryHeaders(handle_, query | WINHTTP_QUERY_FLAG_NUMBER, WINHTTP_HEADER_NAME_BY_INDEX, &value,
                                     &size, WINHTTP_NO_HEADER_INDEX) != 0;
    }

    // A header of the answer as text; "" when it is absent.
    std::wstring textHeader(DWORD query) const
    {
        // Asked twice: first with no buffer, to learn the size in bytes, then for the text. For
        // "text/html" the first call reports 20 bytes, nine characters and the closing zero at two
        // bytes each; the string gets 11 characters, and the second call sets the size to 18,
        // without the zero, so resize leaves 9.
        DWORD size = 0;
        ::WinHttpQueryHeaders(handle_, query, WINHTTP_HEADER_NAME_BY_INDEX, WINHTTP_NO_OUTPUT_BUFFER, &size,
                              WINHTTP_NO_HEADER_INDEX);
        // An absent header gives another error than the one for a short buffer, and so ends here
        // as "".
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
        // The null check lets close be called twice: FetchOnce calls it on success, and the
        // destructor calls it again.
        if (handle_)
            ::WinHttpCloseHandle(handle_);
        handle_ = nullptr;
    }

private:
    Step failedNow()
    {
        // Read at once, before another system call can replace the thread's last error.
        transfer_->error = ::GetLastError();
        return Step::Failed;
    }

    // Waits for the callback, asking about a stop every few milliseconds.
    Step wait()
    {
        // The event is looked at first, so a step that has finished counts even if a stop came at
        // the same moment. A stop or the deadline is noticed after at most about 50 ms, plus the
        // time `shouldStop` takes. The operation may still be pending when Stopped or TimedOut is
        // returned; closing the handle ends it.
        for (;;) {
            if (::WaitForSingleObject(transfer_->stepDone, 50) == WAIT_OBJECT_0)
                return transfer_->failed ? Step::Failed : Step::Done;
            if (shouldStop_ && shouldStop_())
                return Step::Stopped;
            if (Clock::now() >= deadline_)
                return Step::TimedOut;
        }
    }

    const std::function<bool()>& shouldStop_;
    Clock::time_point deadline_;
    std::shared_ptr<Transfer> transfer_;
    HINTERNET handle_ = nullptr;
};

} // namespace

bool Crack(const std::wstring& text, Address& address)
{
    URL_COMPONENTS parts{};
    parts.dwStructSize = sizeof parts;
    // A length of -1 with a null pointer asks for a pointer into `text` and the part's real
    // length. The parts are not zero-terminated, hence the assign calls with lengths below.
    parts.dwSchemeLength = parts.dwHostNameLength = parts.dwUrlPathLength = parts.dwExtraInfoLength =
        static_cast<DWORD>(-1);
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
    // Tested before the single slash, which would match this form too and take the host for a part
    // of the path.
    if (location.rfind(L"//", 0) == 0)
        return scheme + location;
    const std::wstring origin = scheme + L"//" + from.host + L":" + std::to_wstring(from.port);
    if (location.rfind(L"/", 0) == 0)
        return origin + location;
    // The query is cut off first, so that a slash inside it is not taken for the end of the
    // folder. From /pub/v2/list?x=a/b, a Location of file.zip becomes /pub/v2/file.zip on the same
    // scheme, host and port. With no '?', find gives npos and substr keeps the whole path.
    const std::wstring path = from.path.substr(0, from.path.find(L'?'));
    return origin + path.substr(0, path.rfind(L'/') + 1) + location;
}

// Header values and host names are plain ASCII; anything else stays unequal to them.
std::string Ascii(const std::wstring& text)
{
    std::string out;
    // A question mark cannot be part of a host name, so a name with other characters does not
    // match a plain one by accident.
    for (wchar_t c : text)
        out += c < 0x80 ? static_cast<char>(c) : '?';
    return out;
}

namespace {

// The system's text for a WinHTTP error code, after the code itself.
std::string WinHttpErrorText(DWORD error)
{
    std::string text = "WinHTTP error " + std::to_string(error);
    char* buffer = nullptr;
    // WinHTTP's messages are kept in its own DLL, so that module is searched as well as the
    // system. FormatMessageA allocates the text and stores its address in `buffer`, which
    // LocalFree must release. When no message is found, the code alone is returned.
    const DWORD length = ::FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_HMODULE |
                                              FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                          ::GetModuleHandleA("winhttp.dll"), error, 0, reinterpret_cast<char*>(&buffer),
                                          0, nullptr);
    if (length && buffer)
        text += ": " + std::string(buffer, length);
    if (buffer)
        ::LocalFree(buffer);
    return text;
}

} // namespace

// A code of 0 means that none is known: the library text stays empty and the kind is Other.
TransferFailure FailureOfWinHttpError(unsigned long error)
{
    TransferFailure failure;
    failure.libraryText = error ? WinHttpErrorText(error) : std::string();
    switch (error) {
    case ERROR_WINHTTP_INVALID_URL:
    case ERROR_WINHTTP_UNRECOGNIZED_SCHEME:
        failure.fault = TransferFault::BadAddress;
        break;
    case ERROR_WINHTTP_NAME_NOT_RESOLVED:
        failure.fault = TransferFault::Resolve;
        break;
    case ERROR_WINHTTP_CANNOT_CONNECT:
        failure.fault = TransferFault::Connect;
        break;
    case ERROR_WINHTTP_TIMEOUT:
        failure.fault = TransferFault::TimedOut;
        break;
    case ERROR_WINHTTP_SECURE_FAILURE:
    case ERROR_WINHTTP_SECURE_CHANNEL_ERROR:
        failure.fault = TransferFault::SecureChannel;
        break;
    case ERROR_WINHTTP_SECURE_CERT_DATE_INVALID:
    case ERROR_WINHTTP_SECURE_CERT_CN_INVALID:
    case ERROR_WINHTTP_SECURE_INVALID_CA:
    case ERROR_WINHTTP_SECURE_CERT_REV_FAILED:
    case ERROR_WINHTTP_SECURE_INVALID_CERT:
    case ERROR_WINHTTP_SECURE_CERT_REVOKED:
    case ERROR_WINHTTP_SECURE_CERT_WRONG_USAGE:
        failure.fault = TransferFault::Certificate;
        break;
    case ERROR_WINHTTP_CONNECTION_ERROR:
    case ERROR_WINHTTP_INVALID_SERVER_RESPONSE:
        failure.fault = TransferFault::Broken;
        break;
    default:
        failure.fault = TransferFault::Other;
        break;
    }
    return failure;
}

// Returns true for a complete answer, whatever its status. On false, `failure` is filled if given,
// and `answer` may hold a part of the answer that must not be used.
bool FetchOnce(HINTERNET session, const Address& address, const Outgoing& outgoing,
               const std::function<bool()>& shouldStop, Clock::time_point deadline, const DownloadLimits& limits,
               Answer& answer, TransferFailure* failure)
{
    // Callers pass the same object again for each redirect; nothing of the earlier answer, such as
    // its Location, may remain.
    answer = Answer{};
    const auto failed = [failure](TransferFailure why) {
        if (failure)
            *failure = std::move(why);
        return false;
    };
    // The deadline is noticed by wait and not by WinHTTP, so there is no library code to explain.
    // A stop has no kind of its own here: the caller asks `shouldStop` again to recognise it.
    const auto failedOn = [&](Step step, DWORD error) {
        if (step == Step::TimedOut)
            return failed({TransferFault::TimedOut, {}});
        return failed(FailureOfWinHttpError(error));
    };
    // Declared before the request, so that the request handle is closed first. WinHttpConnect only
    // records host and port; the network is first used by send.
    InternetHandle connection(::WinHttpConnect(session, address.host.c_str(), address.port, 0));
    if (!connection)
        return failed(FailureOfWinHttpError(::GetLastError()));
    Request request(shouldStop, deadline);
    if (!request.open(connection.get(), outgoing.verb, address.path, address.secure))
        return failed(FailureOfWinHttpError(::GetLastError()));
    // Without a content type no header is added at all, as in a download's request.
    const std::wstring headers = outgoing.contentType.empty()
                                     ? std::wstring()
                                     : L"Content-Type: " + Wide(std::string(outgoing.contentType)) + L"\r\n";
    if (const Step sent = request.send(headers, outgoing.body); sent != Step::Done)
        return failedOn(sent, request.error());
    if (const Step received = request.receiveResponse(); received != Step::Done)
        return failedOn(received, request.error());
    if (!request.numberHeader(WINHTTP_QUERY_STATUS_CODE, answer.status))
        return failed({TransferFault::Broken, {}});
    answer.location = request.textHeader(WINHTTP_QUERY_LOCATION);
    answer.contentType = Ascii(request.textHeader(WINHTTP_QUERY_CONTENT_TYPE));
    answer.contentEncoding = Ascii(request.textHeader(WINHTTP_QUERY_CONTENT_ENCODING));
    answer.retryAfter = Ascii(request.textHeader(WINHTTP_QUERY_RETRY_AFTER));
    DWORD announced = 0;
    // An answer sent in chunks has no length; then only the count kept while reading enforces the
    // cap.
    const bool hasLength = request.numberHeader(WINHTTP_QUERY_CONTENT_LENGTH, announced);
    // An answer that announces too much is refused before any of its body is read.
    if (hasLength && announced > limits.maxBytes)
        return failed({TransferFault::TooLarge, {}});

    for (;;) {
        const char* data = nullptr;
        DWORD bytes = 0;
        if (const Step read = request.read(data, bytes); read != Step::Done)
            return failedOn(read, request.error());
        if (bytes == 0)
            break;
        // Checked before the append, so the body held never grows past the cap: with 90 bytes held
        // and a cap of 100, a piece of 20 is refused whole.
        if (answer.body.size() + bytes > limits.maxBytes)
            return failed({TransferFault::TooLarge, {}});
        answer.body.append(data, bytes);
    }
    // A connection that closed early ends the body as if it were complete.
    if (hasLength && answer.body.size() != announced)
        return failed({TransferFault::Broken, {}});
    request.close();
    return true;
}

namespace {

const std::wstring& UserAgent()
{
    static const std::wstring agent = Wide(std::string(ApplicationTitle) + "/" + std::string(ProgramVersion));
    return agent;
}

// WinHttpSetTimeouts takes int, so the result is capped at 2,147,483,647. 30 seconds give 30,000;
// 3,000,000 seconds would give 3,000,000,000 and are cut to the cap. The product is computed as
// long long so that it cannot overflow first. Zero or less gives 0, which WinHTTP takes as no
// time-out.
DWORD Milliseconds(long seconds)
{
    return seconds <= 0 ? 0 : static_cast<DWORD>(std::min<long long>(seconds * 1000LL, 0x7FFFFFFF));
}

} // namespace

// The caller owns the handle returned and must close it; null means that no session could be
// opened.
HINTERNET OpenSession(const DownloadLimits& limits)
{
    // The asynchronous flag holds for the requests made from this session. Request depends on it:
    // its steps expect their calls to return at once and the callback to report the end.
    HINTERNET session = ::WinHttpOpen(UserAgent().c_str(), WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME,
                                      WINHTTP_NO_PROXY_BYPASS, WINHTTP_FLAG_ASYNC);
    if (!session)
        return nullptr;
    // The connect time serves for finding the name and for connecting, the total time for sending
    // and for receiving. These limits hold for single operations; the limit on the whole exchange
    // is the deadline in Request::wait.
    const DWORD connectMs = Milliseconds(limits.connectTimeoutSeconds);
    const DWORD totalMs = Milliseconds(limits.totalTimeoutSeconds);
    ::WinHttpSetTimeouts(session, static_cast<int>(connectMs), static_cast<int>(connectMs), static_cast<int>(totalMs),
                         static_cast<int>(totalMs));
    return session;
}

} // namespace tachyra
