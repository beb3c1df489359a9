#include "server/Moderation.h"

#include "server/ResultsTable.h"

namespace tachyra::server {

int RunModeration(Storage& storage, const std::string& command, int64_t id, std::ostream& out, std::ostream& err)
{
    if (command == "list") {
        out << "id\tstate\tfps\treceived\tlabel\n";
        for (const StoredReport& report : storage.storedReports())
            out << report.id << '\t' << (report.hidden ? "hidden" : "published") << '\t'
                << FrameRateText(report.fpsTenths, 1) << '\t' << IsoDate(report.receivedMs) << '\t' << report.label
                << '\n';
        out.flush();
        return 0;
    }
    const bool found = command == "delete" ? storage.remove(id) : storage.setHidden(id, command == "hide");
    if (!found) {
        err << "tachyra-server: there is no report " << id << '\n';
        return 1;
    }
    out << "report " << id << (command == "delete" ? " deleted" : command == "hide" ? " hidden" : " shown") << '\n';
    return 0;
}

} // namespace tachyra::server
