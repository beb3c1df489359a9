#pragma once
// The WinHTTP side of the download and the upload: one request and its
// answer at a time, asynchronous so that a stop request or the total time-out
// can end it at any moment, redirects left to the caller.
#include "platform/transfer/Download.h"
#include "platform/transfer/HttpRules.h"

#include <chrono>
#include <functional>
#include <string>
#include <string_view>

#include <windows.h>
#include <winhttp.h>

namespace tachyra {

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

// An address taken apart; only plain web addresses.
struct Address {
    bool secure = false;
    std::wstring host;
    INTERNET_PORT port = 0;
    std::wstring path; // with the query
};
bool Crack(const std::wstring& text, Address& address);
// A redirect's Location as a whole address, against the address that gave it.
std::wstring Resolve(const Address& from, const std::wstring& location);
// Header values and host names are plain ASCII; anything else stays unequal to them.
std::string Ascii(const std::wstring& text);

// What one request sends.
struct Outgoing {
    const wchar_t* verb = L"GET";
    std::string_view contentType; // "" for none
    std::string_view body;
};

// One answer, its redirect not followed.
struct Answer {
    DWORD status = 0;
    std::wstring location;
    std::string contentType;
    std::string contentEncoding;
    std::string retryAfter;
    std::string body;
};

// Sends one request and reads its whole answer, at most limits.maxBytes of
// body; false when the exchange failed, was stopped or ran past `deadline`,
// and then `failure`, when given, says why.
bool FetchOnce(HINTERNET session, const Address& address, const Outgoing& outgoing,
               const std::function<bool()>& shouldStop, Clock::time_point deadline, const DownloadLimits& limits,
               Answer& answer, TransferFailure* failure = nullptr);

// What a WinHTTP error code means for the user.
TransferFailure FailureOfWinHttpError(unsigned long error);

// A session with the program's user agent and the time-outs; nullptr when none can be opened.
HINTERNET OpenSession(const DownloadLimits& limits);

} // namespace tachyra
