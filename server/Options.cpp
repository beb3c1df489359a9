#include "server/Options.h"

#include "common/VersionText.h"
#include "net/SenderAddress.h"
#include "report/TableLimits.h"

#include <charconv>
#include <stdexcept>
#include <string_view>

namespace tachyra::server {

const char* const Usage =
    "Usage: tachyra-server [OPTION]...\n"
    "       tachyra-server [--data DIR | --database URL] list | hide ID | show ID | delete ID\n"
    "       tachyra-server copy --from URL --to URL [--create]\n"
    "\n"
    "Receives Tachyra reports (POST /reports), checks their verification codes and\n"
    "publishes the results table (/Results.txt, as the program downloads it), the\n"
    "information text (/Readme.txt), the results site (/, /machines/LABEL,\n"
    "/reports/ID, /compare) and its JSON (/api/machines, /api/reports/ID,\n"
    "/api/results). The reports are kept in an SQLite database in the data folder,\n"
    "or in a PostgreSQL database that several servers may share.\n"
    "\n"
    "  --listen HOST:PORT      where to listen (default 127.0.0.1:8080; port 0: any free one)\n"
    "  --data DIR              the data folder (default server-data); only the server\n"
    "                          makes it and its database, private to its user\n"
    "  --database URL          sqlite:PATH (default: DIR/reports.sqlite) or postgresql://...\n"
    "  --readme FILE           the information text to serve (default: the program's own)\n"
    "  --public-url URL        the site's own address (https://...): its pages' canonical\n"
    "                          and link-preview addresses and the address to submit to\n"
    "  --rows N                at most N rows, the fastest (default 1000, at most 3000)\n"
    "  --key-file FILE         the verification key, 16 characters (default: the build's)\n"
    "  --rate-limit N          reports per sender address (IPv6: per /64) and minute\n"
    "                          (default 30; 0: no limit)\n"
    "  --trusted-proxy ADDR[/BITS]  a reverse proxy (an address or a network) whose\n"
    "                          X-Forwarded-For names the sender; may be given again\n"
    "  --threads N             threads that serve connections (default: one per processor, at most 8)\n"
    "  --timeout SECONDS       to read a request, to write an answer, idle keep-alive (default 10)\n"
    "  --max-connections N     open connections at most (default 4096)\n"
    "  --max-connections-per-address N  open connections of one address at most, an\n"
    "                          IPv6 /64 counting as one (default 256; a trusted\n"
    "                          proxy's are not counted)\n"
    "  --storage-timeout SECONDS  the longest one PostgreSQL operation may take; past\n"
    "                          it the request answers 503 (default 5; the commands 60)\n"
    "  -h, --help              show this text\n"
    "  -V, --version           show the version and the encoder version it expects\n"
    "\n"
    "Moderation, also while a server runs on the same data folder (it follows\n"
    "within a second); each wants an existing database:\n"
    "  list                    every stored report: id, state (published, hidden or\n"
    "                          held for review), frame rate, date, label, why held\n"
    "  hide ID, show ID        take a report out of the table, or put it (or a held\n"
    "                          one) in\n"
    "  delete ID               delete a report for good: sent again, it is refused\n"
    "\n"
    "  copy --from URL --to URL  copies every report, its state and the deletions from\n"
    "                          one database to another; running it again changes nothing\n"
    "  --create                copy may make the target (a new SQLite file, or the\n"
    "                          tables in an empty PostgreSQL database)\n"
    "\n"
    "SIGTERM or SIGINT: stop accepting, finish the running requests, exit 0.\n"
    "SIGHUP changes nothing: the log is standard error.\n";

namespace {

int64_t Number(const std::string& option, std::string_view text, int64_t minimum, int64_t maximum)
{
    int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || text.empty() || value < minimum || value > maximum)
        throw std::invalid_argument(option + " takes a number from " + std::to_string(minimum) + " to " +
                                    std::to_string(maximum) + ", not '" + std::string(text) + "'");
    return value;
}

void SplitListen(Options& options, const std::string& value)
{
    const std::size_t colon = value.rfind(':');
    if (colon == std::string::npos || colon == 0 || colon + 1 == value.size())
        throw std::invalid_argument("--listen takes HOST:PORT, not '" + value + "'");
    std::string host = value.substr(0, colon);
    if (host.size() > 2 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
    options.host = host;
    options.port = std::to_string(Number("--listen", std::string_view(value).substr(colon + 1), 0, 65535));
}

} // namespace

Options ParseOptions(int argc, char** argv)
{
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        const auto value = [&]() -> std::string {
            if (i + 1 >= argc)
                throw std::invalid_argument(argument + " needs a value");
            return argv[++i];
        };
        if (argument == "-h" || argument == "--help") {
            options.help = true;
        } else if (IsVersionOption(argument)) {
            options.version = true;
        } else if (argument == "--listen") {
            SplitListen(options, value());
        } else if (argument == "--data") {
            options.dataFolder = value();
            if (options.dataFolder.empty())
                throw std::invalid_argument("--data needs a folder, not ''");
        } else if (argument == "--database") {
            options.database = value();
            if (options.database.empty())
                throw std::invalid_argument("--database needs a database (sqlite:PATH or postgresql://...), not ''");
        } else if (argument == "--create") {
            options.createTarget = true;
        } else if (argument == "--from") {
            options.copyFrom = value();
        } else if (argument == "--to") {
            options.copyTo = value();
        } else if (argument == "--readme") {
            options.readmeFile = value();
        } else if (argument == "--public-url") {
            options.publicUrl = value();
            const bool web = options.publicUrl.starts_with("https://") || options.publicUrl.starts_with("http://");
            if (!web || options.publicUrl.find_first_of("\"<> \t\r\n") != std::string::npos)
                throw std::invalid_argument("--public-url takes an http:// or https:// address, not '" +
                                            options.publicUrl + "'");
        } else if (argument == "--rows") {
            // More rows than the download takes would make the whole table useless to the program.
            options.rows = static_cast<std::size_t>(Number(argument, value(), 1, static_cast<int64_t>(MaxTableRows)));
        } else if (argument == "--key-file") {
            options.keyFile = value();
        } else if (argument == "--rate-limit") {
            options.rateLimit = static_cast<int>(Number(argument, value(), 0, 1000000));
        } else if (argument == "--trusted-proxy") {
            options.trustedProxies.push_back(value());
            AddressRange::Parse(options.trustedProxies.back());
        } else if (argument == "--threads") {
            options.threads = static_cast<int>(Number(argument, value(), 1, 256));
        } else if (argument == "--timeout") {
            options.timeoutSeconds = static_cast<int>(Number(argument, value(), 1, 3600));
        } else if (argument == "--storage-timeout") {
            options.storageTimeoutSeconds = static_cast<int>(Number(argument, value(), 1, 3600));
        } else if (argument == "--max-connections") {
            options.maxConnections = static_cast<std::size_t>(Number(argument, value(), 1, 1000000));
        } else if (argument == "--max-connections-per-address") {
            options.maxConnectionsPerAddress = static_cast<std::size_t>(Number(argument, value(), 1, 1000000));
        } else if (!argument.empty() && argument[0] == '-') {
            throw std::invalid_argument("unknown option '" + argument + "'");
        } else if (options.command.empty() && (argument == "list" || argument == "copy")) {
            options.command = argument;
        } else if (options.command.empty() && (argument == "hide" || argument == "show" || argument == "delete")) {
            options.command = argument;
            options.reportId = Number(argument, value(), 1, INT64_MAX);
        } else {
            throw std::invalid_argument("unexpected '" + argument + "'");
        }
    }
    if ((options.command == "copy") != (!options.copyFrom.empty() || !options.copyTo.empty()) ||
        (options.command == "copy" && (options.copyFrom.empty() || options.copyTo.empty())))
        throw std::invalid_argument("copy takes --from URL and --to URL, and they go only with copy");
    if (options.createTarget && options.command != "copy")
        throw std::invalid_argument("--create goes only with copy; the server makes its own database");
    return options;
}

} // namespace tachyra::server
