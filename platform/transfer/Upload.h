#pragma once
// HTTP POST of one body, and the answer read back, with the download's rules:
// time-outs, http and https only, a cap on the answer's size. A redirect is
// not followed: the answer comes back as the server gave it.
#include "platform/transfer/Download.h"
#include "platform/transfer/HttpRules.h"

#include <functional>
#include <string>
#include <string_view>
#include <utility>

namespace tachyra {

struct PostAnswer {
    bool answered = false; // an HTTP answer came back, whatever its status
    long status = 0;
    std::string contentType;
    std::string retryAfter; // the Retry-After header, "" when absent
    std::string body;
    std::string failure; // when not answered: what went wrong, in words
    // When not answered: the kind of failure that `failure` tells, or that
    // `shouldStop` ended the request.
    TransferFault fault = TransferFault::Other;
    bool stopped = false;

    static PostAnswer Failed(std::string words, TransferFault fault = TransferFault::Other)
    {
        PostAnswer answer;
        answer.failure = std::move(words);
        answer.fault = fault;
        return answer;
    }
};

// `limits.maxBytes` caps the answer's body, not what is sent. `shouldStop`,
// when given, is asked often; once it says true the request ends promptly.
PostAnswer PostToUrl(const std::string& url, std::string_view body, std::string_view contentType,
                     const DownloadLimits& limits = {}, const std::function<bool()>& shouldStop = {});

} // namespace tachyra
