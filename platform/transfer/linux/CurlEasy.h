#pragma once
// What the download and the upload share of libcurl: one easy handle with
// the program's rules, and an answer's body gathered up to a cap.
#include "platform/transfer/Download.h"

#include <cstdint>
#include <functional>
#include <string>

#include <curl/curl.h>

namespace tachyra {

struct EasyHandle {
    EasyHandle(); // initialises libcurl once per program
    ~EasyHandle();
    EasyHandle(const EasyHandle&) = delete;
    EasyHandle& operator=(const EasyHandle&) = delete;
    CURL* curl = nullptr;
};

// The body of one answer, held until the whole transfer has been checked.
struct Body {
    std::string bytes;
    std::uint64_t maxBytes = 0;
    bool tooLarge = false;
};

// http and https only, redirects not followed by libcurl, the time-outs, no
// signals, the program's user agent, and the body gathered into `body`.
bool SetRules(CURL* curl, const DownloadLimits& limits, Body& body);

// Ends the transfer once `shouldStop` answers true (asked while it runs);
// `shouldStop` must outlive the transfer.
bool SetStopCheck(CURL* curl, const std::function<bool()>& shouldStop);

// A header of the last answer; "" when absent.
std::string HeaderOf(CURL* curl, const char* name);

} // namespace tachyra
