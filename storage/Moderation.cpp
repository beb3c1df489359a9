#include "storage/Moderation.h"

#include "storage/FigureText.h"

namespace tachyra::server {

namespace {

// A sender's text as a terminal may show it: every byte outside printable
// ASCII (controls, escape sequences, the bytes of other characters) and the
// backslash itself as \xHH, so that nothing in a label can move the cursor,
// change the colours or pass for another text.
std::string TerminalText(const std::string& text)
{
    static constexpr char Hex[] = "0123456789abcdef";
    std::string shown;
    shown.reserve(text.size());
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte < 0x7F && byte != '\\') {
            shown += c;
        } else {
            shown += "\\x";
            shown += Hex[byte >> 4];
            shown += Hex[byte & 0xF];
        }
    }
    return shown;
}

const char* StateOf(const StoredReport& report)
{
    if (report.hidden)
        return "hidden";
    return report.heldReason.empty() ? "published" : "held";
}

} // namespace

int RunModeration(Storage& storage, const std::string& command, int64_t id, std::ostream& out, std::ostream& err)
{
    if (command == "list") {
        out << "id\tstate\tfps\treceived\tlabel\twhy held\n";
        // A page at a time: the list of a large database is never in memory whole.
        constexpr std::size_t PageSize = 1000;
        for (int64_t afterId = 0;;) {
            const std::vector<StoredReport> page = storage.storedReports(afterId, PageSize);
            for (const StoredReport& report : page) {
                out << report.id << '\t' << StateOf(report) << '\t' << FrameRateText(report.fpsTenths, 1) << '\t'
                    << IsoDate(report.receivedMs) << '\t' << TerminalText(report.label);
                if (!report.heldReason.empty())
                    out << '\t' << TerminalText(report.heldReason);
                out << '\n';
            }
            if (page.size() < PageSize)
                break;
            afterId = page.back().id;
        }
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
