#include "storage/CopyCommand.h"

namespace tachyra::server {

namespace {

constexpr std::size_t PageSize = 500;

} // namespace

CopyCounts CopyReports(Storage& from, Storage& to, std::ostream& out)
{
    CopyCounts total;
    // Deletions first, so that no report deleted at the source comes back at
    // the target, and the target goes on numbering above every id the source
    // gave. The last id is read before the deletions: one deleted meanwhile
    // has an id below it.
    const int64_t lastGivenId = from.lastGivenId();
    for (int64_t afterId = 0;;) {
        const std::vector<DeletedReport> page = from.deletedReports(afterId, PageSize);
        total.deletions += to.takeDeletions(page, lastGivenId).deletions;
        if (page.empty())
            break;
        afterId = page.back().id;
    }
    for (const bool renumber : {false, true}) {
        for (int64_t afterId = 0;;) {
            const std::vector<ArchivedReport> page = from.archivedReports(afterId, PageSize);
            if (page.empty())
                break;
            const CopyCounts counts = to.takeReports(page, renumber);
            if (renumber) {
                total.renumbered += counts.renumbered;
            } else {
                total.added += counts.added;
                total.updated += counts.updated;
                total.unchanged += counts.unchanged;
                total.deferred += counts.deferred;
                total.leftOut += counts.leftOut;
            }
            afterId = page.back().id;
        }
        if (total.deferred == 0)
            break;
    }
    out << "copied " << total.added << " new report(s) with their ids, " << total.renumbered
        << " under a new id (theirs was taken); " << total.updated << " were there and took their state, "
        << total.unchanged << " were there already; " << total.deletions << " new deletion(s), " << total.leftOut
        << " report(s) left out as deleted at the target\n";
    out.flush();
    return total;
}

} // namespace tachyra::server
