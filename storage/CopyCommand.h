#pragma once
// tachyra-server copy --from DATABASE --to DATABASE: every report with its
// state, in pages of one transaction each. Reports keep their ids, so that
// links to them stay; those whose id the target has given to another report
// get new ids in a second pass, after every other report is in. Running it
// again changes nothing, and it finishes a copy that stopped half-way.
// Deletions go over too: a report deleted at the source is deleted at the
// target and refused there, and no id the source gave is given again there.
#include "storage/Storage.h"

#include <ostream>

namespace tachyra::server {

// Prints what it did; throws StorageError.
CopyCounts CopyReports(Storage& from, Storage& to, std::ostream& out);

} // namespace tachyra::server
