// tachyra-server: receives reports, checks their codes and publishes the
// results table; or a moderation command on its data folder.
#include "common/Settings.h"
#include "common/VersionText.h"
#include "http/HttpServer.h"
#include "http/Log.h"
#include "platform/process/ServiceProcess.h"
#include "publish/StorageReaders.h"
#include "publish/StorageWorker.h"
#include "server/Options.h"
#include "site/Routes.h"
#include "storage/CopyCommand.h"
#include "storage/Database.h"
#include "storage/Moderation.h"
#include "storage/PostgresConnection.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <thread>

namespace fs = std::filesystem;
using namespace tachyra;
using namespace tachyra::server;

// The program's own information text (res/x264/Readme.txt), built in.
extern const char BuiltInReadme[];
extern const std::size_t BuiltInReadmeSize;

namespace {

constexpr const char* DatabaseName = "reports.sqlite";
// A storage operation of the serving server ends by then (the commands':
// CommandStorageTimeout), unless --storage-timeout says otherwise.
constexpr std::chrono::seconds ServingStorageTimeout{5};

// The information text is a page of text; a device or a huge file is a mistake.
constexpr std::uintmax_t MaxReadmeBytes = 1024 * 1024;
// Descriptors besides the connections: the database, the log, the listening
// socket, each serving thread's event queue.
constexpr std::size_t ReservedDescriptors = 128;
// What each serving thread's event loop holds (its epoll, eventfd, timerfd).
constexpr std::size_t DescriptorsPerLoop = 3;
// What serving opens besides connections and loops, some for a while: the
// listening sockets, the spare for a full table, the signals' pipe, the
// memory files of the published tables that answers still send, a
// database connection made anew, a copy of a database that was taken away.
constexpr std::size_t ServingDescriptors = 16;

// The descriptors this process has open now.
std::size_t OpenDescriptors()
{
    std::error_code error;
    std::size_t count = 0;
    for (fs::directory_iterator entry("/proc/self/fd", error), end; !error && entry != end; entry.increment(error))
        ++count;
    // The iterator's own descriptor is among them.
    return count > 0 ? count - 1 : 0;
}

std::chrono::milliseconds StorageTimeout(const Options& options, bool serving)
{
    if (options.storageTimeoutSeconds > 0)
        return std::chrono::seconds(options.storageTimeoutSeconds);
    return serving ? std::chrono::milliseconds(ServingStorageTimeout) : CommandStorageTimeout;
}

int Fail(const std::string& message, int status = 1)
{
    std::cerr << "tachyra-server: " << message << std::endl;
    return status;
}

std::optional<std::string> ReadWhole(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad())
        return std::nullopt;
    return bytes;
}

// The information text: a regular file of at most MaxReadmeBytes; else why not.
std::optional<std::string> ReadInformationText(const std::string& path, std::string& why)
{
    std::error_code error;
    const fs::file_status status = fs::status(path, error);
    if (error) {
        why = error.message();
        return std::nullopt;
    }
    if (!fs::is_regular_file(status)) {
        why = "it is not a regular file";
        return std::nullopt;
    }
    std::ifstream in(path, std::ios::binary);
    std::string bytes(MaxReadmeBytes + 1, '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (in.bad() || !in.is_open()) {
        why = "it cannot be read";
        return std::nullopt;
    }
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    if (bytes.size() > MaxReadmeBytes) {
        why = "it is larger than " + std::to_string(MaxReadmeBytes / 1024) + " KiB";
        return std::nullopt;
    }
    return bytes;
}

// A command never makes the database it works on: it would leave an empty
// one behind at a mistyped path and report success.
constexpr const char* NotMadeByCommands = " (only the server, started without a command, makes a new one)";

// Whether a failure to open the database is one of rights, where the data
// folder's owner and mode are the first thing to look at.
bool LooksLikeRights(const std::string& message)
{
    for (const char* sign : {"unable to open", "cannot be written", "readonly", "read-only", "ermission denied"})
        if (message.find(sign) != std::string::npos)
            return true;
    return false;
}

// One line each, before serving: settings that are legal but risky.
void WarnAboutSettings(const Options& options, std::size_t connections, const OpenFileLimit& files)
{
    const std::string prefix = "warning: ";
    if ((options.host == "0.0.0.0" || options.host == "::") && options.trustedProxies.empty())
        LogMessage(prefix + "listening on every address with no --trusted-proxy: if a proxy stands in front, "
                            "every sender is the proxy and shares its rate limit; name it with --trusted-proxy");
    if (options.rateLimit == 0)
        LogMessage(prefix + "--rate-limit 0: any sender may send any number of reports");
    if (RunsAsSuperuser())
        LogMessage(prefix + "running as root; a user of its own is enough for the server");
    if (connections < options.maxConnections)
        LogMessage(prefix + "the open file limit is " + std::to_string(files.soft) + " (hard limit " +
                   std::to_string(files.hard) + "): at most " + std::to_string(connections) +
                   " connections instead of --max-connections " + std::to_string(options.maxConnections) +
                   "; raise the limit (LimitNOFILE= of the service, ulimit -n) or lower --max-connections");
}

} // namespace

int main(int argc, char** argv)
{
    Options options;
    try {
        options = ParseOptions(argc, argv);
    } catch (const std::invalid_argument& error) {
        std::cerr << "tachyra-server: " << error.what() << "\nTry 'tachyra-server --help' for more information.\n";
        return 2;
    }
    if (options.help) {
        std::cout << Usage;
        return 0;
    }
    if (options.version) {
        std::cout << VersionText("tachyra-server");
        return 0;
    }

    std::string key(VerificationKey);
    if (!options.keyFile.empty()) {
        std::optional<std::string> read = ReadWhole(options.keyFile);
        if (!read)
            return Fail("cannot read the key file " + options.keyFile);
        while (!read->empty() && (read->back() == '\n' || read->back() == '\r'))
            read->pop_back();
        if (read->size() != 16)
            return Fail("the key file " + options.keyFile + " must hold a key of 16 characters");
        key = *read;
    }
    std::string readme(BuiltInReadme, BuiltInReadmeSize);
    if (!options.readmeFile.empty()) {
        std::string why;
        std::optional<std::string> read = ReadInformationText(options.readmeFile, why);
        if (!read)
            return Fail("cannot use the information text " + options.readmeFile + ": " + why);
        readme = std::move(*read);
    }

    if (options.command == "copy") {
        try {
            const std::chrono::milliseconds timeout = StorageTimeout(options, false);
            std::unique_ptr<Storage> from, to;
            try {
                from = OpenDatabase(ParseDatabaseUrl(options.copyFrom), Opening::Existing, timeout);
            } catch (const NoDatabaseError& failure) {
                return Fail(std::string(failure.what()) + NotMadeByCommands);
            }
            try {
                to = OpenDatabase(ParseDatabaseUrl(options.copyTo),
                                  options.createTarget ? Opening::Create : Opening::Existing, timeout);
            } catch (const NoDatabaseError& failure) {
                return Fail(std::string(failure.what()) + " (copy makes its target only when given --create)");
            }
            CopyReports(*from, *to, std::cout);
            return 0;
        } catch (const std::invalid_argument& failure) {
            return Fail(failure.what(), 2);
        } catch (const StorageError& failure) {
            return Fail(failure.what());
        }
    }

    DatabaseUrl database;
    try {
        database = options.database.empty()
                       ? DatabaseUrl{DatabaseUrl::Kind::Sqlite, (fs::path(options.dataFolder) / DatabaseName).string()}
                       : ParseDatabaseUrl(options.database);
    } catch (const std::invalid_argument& failure) {
        return Fail(failure.what(), 2);
    }
    // Only the server makes a database; a command on a mistyped path must
    // not leave an empty one behind and report success.
    const bool serving = options.command.empty();
    if (options.database.empty() && serving) {
        std::error_code error;
        // Private to the server's user: it holds hidden reports and, for the
        // rate limit's minute, senders' addresses.
        if (fs::create_directories(options.dataFolder, error))
            fs::permissions(options.dataFolder, fs::perms::owner_all, fs::perm_options::replace, error);
        if (error || !fs::is_directory(options.dataFolder))
            return Fail("cannot make the data folder " + options.dataFolder + ": " +
                        (error ? error.message() : std::string("it is not a folder")));
    }
    if (serving && database.kind == DatabaseUrl::Kind::Sqlite) {
        try {
            MakeDatabasePrivate(database.location, options.database.empty() ? options.dataFolder : std::string());
        } catch (const std::runtime_error& failure) {
            return Fail(failure.what());
        }
    }
    std::unique_ptr<Storage> storage;
    try {
        // list only reads: on a database of this schema it opens as the
        // site's readers do, so that read-only media do, too; an older one
        // is migrated first, as by every other command.
        if (options.command == "list") {
            try {
                storage = OpenDatabase(database, Opening::Reading, StorageTimeout(options, serving));
            } catch (const NoDatabaseError&) {
                throw;
            } catch (const PostgresError&) {
                throw; // the database, not its schema: no second wait
            } catch (const StorageError&) {
            }
        }
        if (!storage)
            storage =
                OpenDatabase(database, serving ? Opening::Create : Opening::Existing, StorageTimeout(options, serving));
    } catch (const NoDatabaseError& failure) {
        return Fail(std::string(failure.what()) + NotMadeByCommands);
    } catch (const StorageError& failure) {
        if (options.database.empty() && serving && !failure.full() && LooksLikeRights(failure.what()))
            return Fail(std::string(failure.what()) + " (is the data folder " + options.dataFolder + " writable?)");
        return Fail(failure.what());
    }

    if (!options.command.empty()) {
        try {
            return RunModeration(*storage, options.command, options.reportId, std::cout, std::cerr);
        } catch (const StorageError& failure) {
            return Fail(failure.what());
        }
    }

    // A reader of the log that goes away must not end the server; from here
    // on every line goes through the log's own thread.
    IgnoreBrokenPipe();
    ServerLog log;
    const int status = [&] {
        try {
            // A descriptor for every connection, or a cap that fires before they run out.
            const OpenFileLimit files = RaiseOpenFileLimit(options.maxConnections + ReservedDescriptors);
            const int threads = options.threads > 0
                                    ? options.threads
                                    : std::clamp(static_cast<int>(std::thread::hardware_concurrency()), 1, 8);
            // The site's reads on connections of their own, opened after the
            // server's, which made and migrated the database.
            std::vector<std::unique_ptr<Storage>> readConnections;
            for (std::size_t i = 0; i < StorageReaders::DefaultConnections; ++i)
                readConnections.push_back(OpenDatabase(database, Opening::Reading, StorageTimeout(options, serving)));
            // What the server holds besides connections: what is open now
            // (the log, the databases), then its loops and what comes and goes.
            const std::size_t needed =
                OpenDescriptors() + DescriptorsPerLoop * static_cast<std::size_t>(threads) + ServingDescriptors;
            const std::size_t connections =
                std::min(options.maxConnections, files.soft > needed ? files.soft - needed : 0);
            HttpLimits limits;
            limits.connections = std::max<std::size_t>(1, connections);
            // Submissions waiting for storage take at most half the connections
            // (a queue and the batch being committed), so GETs always find room.
            const std::size_t queued =
                std::clamp<std::size_t>(limits.connections / 4, 1, StorageWorker::DefaultMaxQueued);
            StorageWorker worker(*storage, RateLimit{options.rateLimit, 60000}, options.rows, queued);
            StorageReaders readers(worker, std::move(readConnections), queued);
            Routes routes(worker, readers, readme, key);
            limits.connectionsPerAddress = options.maxConnectionsPerAddress;
            limits.timeout = std::chrono::seconds(options.timeoutSeconds);
            for (const std::string& proxy : options.trustedProxies)
                limits.trustedProxies.add(proxy);
            HttpServer http(options.host, options.port, routes.handler(), limits);
            WarnAboutSettings(options, limits.connections, files);
            LogMessage("listening on http://" + http.address() + " with " +
                       std::to_string(worker.publication()->reportCount()) + " published reports");
            http.run(threads);
            readers.stop();
            worker.stop();
            LogMessage("stopped");
        } catch (const StorageError& failure) {
            return Fail(failure.what());
        } catch (const std::runtime_error& failure) {
            return Fail(failure.what());
        }
        return 0;
    }();
    // A standard error that takes nothing holds the log's writer, and with
    // it the stream that a normal exit would flush: end without it.
    if (!log.finish())
        std::_Exit(status);
    return status;
}
