#include "results/CompareNotice.h"

#include "common/Settings.h"
#include "common/Text.h"
#include "platform/files/FileSystem.h"
#include "results/TableDate.h"

namespace tachyra {

namespace {

using Failure = DownloadResult::Failure;

// host[:port] of an address, for a sentence.
std::string HostPart(const std::string& url)
{
    const std::string shown = ShownServerAddress(url);
    const std::size_t scheme = shown.find("://");
    const std::size_t start = scheme == std::string::npos ? 0 : scheme + 3;
    return shown.substr(start, shown.find_first_of("/?#", start) - start);
}

// host without the port.
std::string HostName(const std::string& url)
{
    const std::string host = HostPart(url);
    if (!host.empty() && host.front() == '[')
        return host.substr(0, host.find(']') + 1);
    return host.substr(0, host.rfind(':'));
}

// The server and its source, short: the settings file's path is in the
// status line, its tool tip and the advice.
std::string ServerAndSource(const ServerChoice& server)
{
    const std::string source = server.source == ServerSource::SettingsFile ? "the settings file"
                                                                           : ServerSourceText(server);
    return ShownServerAddress(server.url) + " (from " + source + ")";
}

} // namespace

std::string FetchFailureWords(const DownloadResult& result, const std::string& url)
{
    switch (result.failure) {
    case Failure::None:
        return "it was fetched";
    case Failure::NoAddress:
        return "\"" + ShownServerAddress(url) + "\" is no http:// or https:// address";
    case Failure::Stopped:
        return "the download was stopped";
    case Failure::NameNotResolved:
        return "the name " + HostName(url) + " is not known (could not resolve it; check the address and the network)";
    case Failure::Refused:
        return "the connection was refused (is a results server running there?)";
    case Failure::TimedOut:
        return "no answer in time (time-out)";
    case Failure::HttpStatus:
        return "the server answered HTTP " + std::to_string(result.status);
    case Failure::ContentRefused:
        return "the answer is no results table (refused content: a web page, or too large)";
    case Failure::NotWritten:
        return "the table could not be saved in the program folder";
    case Failure::Other:
        break;
    }
    return "the transfer from " + HostPart(url) + " broke off";
}

bool FetchFailed(const TableFetchState& fetch)
{
    return !fetch.running && fetch.result && !fetch.result->ok() && !fetch.noReports;
}

std::string CompareNotice(const ServerChoice& server, const TableFetchState& fetch,
                          const std::optional<std::string>& tableDate, bool updateWaiting,
                          const std::string& tableNotShown)
{
    const bool unreadable = tableDate && !tableNotShown.empty();
    // A table on disk that Compare could not draw is said to be so, with
    // the way out when there is a server to fetch another from.
    const std::string notShown =
        unreadable ? "The table on disk from " + *tableDate + " cannot be shown: " + tableNotShown +
                         (server.url.empty() ? std::string(".") : std::string("; a table fetched anew takes its place."))
                   : std::string();
    const std::string onDisk = unreadable  ? notShown
                               : tableDate ? "Shown: the table on disk from " + *tableDate + "."
                                           : std::string();
    if (server.url.empty())
        return tableDate ? "No results server is set. " + onDisk : "No results server is set, so there is no table.";
    if (fetch.running) {
        std::string text = "Downloading the results table from " + ServerAndSource(server) + " ...";
        if (unreadable)
            text += " " + notShown;
        else if (tableDate)
            text += " Meanwhile: the table on disk from " + *tableDate + ".";
        return text;
    }
    if (!fetch.result || fetch.result->ok()) {
        if (updateWaiting)
            return "A new results table has been fetched from " + ServerAndSource(server) +
                   ": Info, then Compare shows it.";
        if (!tableDate)
            return "The results table of " + ServerAndSource(server) + " is not on disk.";
        if (unreadable)
            return "Results table of " + ServerAndSource(server) + ". " + notShown;
        return "Results table of " + ServerAndSource(server) + ", fetched " + *tableDate + ".";
    }
    if (fetch.noReports) {
        const std::string text = "The results server " + ServerAndSource(server) + " has no reports yet.";
        return tableDate ? text + " " + onDisk : text + " Submit sends this machine's report there after a run.";
    }
    std::string text = "The results table could not be fetched from " + ServerAndSource(server) + ": " +
                       FetchFailureWords(*fetch.result, server.url) + ". ";
    if (tableDate)
        return text + onDisk;
    return text + "There is no table on disk.";
}

std::string ProgramFolderCompareNotice(const ServerChoice& server, const TableFetchState& fetch,
                                       const std::string& tableNotShown)
{
    return CompareNotice(server, fetch, FileDate(std::string(ResultsPath)), FileExists(std::string(ResultsUpdatePath)),
                         tableNotShown);
}

std::string NoTableAdvice(const ServerChoice& server, const TableFetchState& fetch)
{
    if (fetch.running)
        return "The table is being downloaded; once it is there, Info and then Compare show it here.";
    if (fetch.noReports)
        return "The results server has no reports yet. Once reports are sent to it (Submit, after a run), Compare "
               "shows them here.";
    const std::string where = server.settingsPath.empty() ? std::string("the settings file")
                                                          : EscapedForTerminal(server.settingsPath);
    return "To get a table, start Tachyra again once the results server can be reached, or choose another "
           "server: tachyra --server URL, the environment variable " +
           std::string(ServerEnvironmentVariable) + "=URL, or a line \"server = URL\" in " + where + ".";
}

std::string DownloadStatusLine(const ServerChoice& server, const TableFetchState& fetch)
{
    if (server.url.empty())
        return "No results server is set.";
    std::string text = ServerChoiceText(server);
    if (fetch.running)
        return text + " - downloading the results table ...";
    if (!fetch.result)
        return text;
    if (fetch.result->ok())
        return text + " - results table fetched.";
    if (fetch.noReports)
        return text + " - the server has no reports yet.";
    return text + " - the table could not be fetched: " + FetchFailureWords(*fetch.result, server.url) + ".";
}

} // namespace tachyra
