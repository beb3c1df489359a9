#pragma once
// The moderation commands on a data folder's storage: list, hide, show,
// delete. A change moves the storage's change counter and logs its machine,
// so a server running on the same data follows it. `list` shows what senders
// wrote escaped, never raw, a page of reports at a time;
// `show` also publishes a report held for review; a deleted report stays
// refused when it is sent again.
#include "storage/Storage.h"

#include <cstdint>
#include <ostream>
#include <string>

namespace tachyra::server {

// Exit status: 0 done, 1 no such report.
int RunModeration(Storage& storage, const std::string& command, int64_t id, std::ostream& out, std::ostream& err);

} // namespace tachyra::server
