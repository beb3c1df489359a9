#include "http/Exchange.h"

#include <nlohmann/json.hpp>

namespace tachyra::server {

Reply JsonReply(unsigned code, const nlohmann::json& body)
{
    // Labels are 8-bit text; a byte that is no UTF-8 becomes U+FFFD here.
    return {
        code,
        "application/json",
        std::make_shared<const std::string>(body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n"),
        {}};
}

Reply ErrorReply(unsigned code, const std::string& status, const std::string& message)
{
    return JsonReply(code, {{"status", status}, {"message", message}});
}

} // namespace tachyra::server
