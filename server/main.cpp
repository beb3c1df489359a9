// tachyra-server: receives reports, checks their codes and publishes the
// results table; or a moderation command on its data folder.
#include "common/Settings.h"
#include "common/VersionText.h"
#include "server/CopyCommand.h"
#include "server/Database.h"
#include "server/HttpServer.h"
#include "server/Moderation.h"
#include "server/Options.h"
#include "server/Routes.h"
#include "server/StorageWorker.h"

#include <algorithm>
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
        std::optional<std::string> read = ReadWhole(options.readmeFile);
        if (!read)
            return Fail("cannot read the information text " + options.readmeFile);
        readme = std::move(*read);
    }

    if (options.command == "copy") {
        try {
            const std::chrono::milliseconds timeout = StorageTimeout(options, false);
            const std::unique_ptr<Storage> from = OpenDatabase(ParseDatabaseUrl(options.copyFrom), timeout);
            const std::unique_ptr<Storage> to = OpenDatabase(ParseDatabaseUrl(options.copyTo), timeout);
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
    if (options.database.empty()) {
        std::error_code error;
        fs::create_directories(options.dataFolder, error);
        if (error || !fs::is_directory(options.dataFolder))
            return Fail("cannot make the data folder " + options.dataFolder + ": " +
                        (error ? error.message() : std::string("it is not a folder")));
    }
    std::unique_ptr<Storage> storage;
    try {
        storage = OpenDatabase(database, StorageTimeout(options, options.command.empty()));
    } catch (const StorageError& failure) {
        if (options.database.empty())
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

    try {
        // Submissions waiting for storage take at most half the connections
        // (a queue and the batch being committed), so GETs always find room.
        const std::size_t queued =
            std::clamp<std::size_t>(options.maxConnections / 4, 1, StorageWorker::DefaultMaxQueued);
        StorageWorker worker(*storage, RateLimit{options.rateLimit, 60000}, options.rows, queued);
        Routes routes(worker, readme, key);
        HttpLimits limits;
        limits.connections = options.maxConnections;
        limits.timeout = std::chrono::seconds(options.timeoutSeconds);
        limits.trustedProxy = options.trustedProxy;
        HttpServer http(options.host, options.port, routes, limits);
        const int threads = options.threads > 0
                                ? options.threads
                                : std::clamp(static_cast<int>(std::thread::hardware_concurrency()), 1, 8);
        std::cerr << "tachyra-server: listening on http://" << http.address() << " with "
                  << worker.publication()->reportCount() << " published reports" << std::endl;
        http.run(threads);
        worker.stop();
        std::cerr << "tachyra-server: stopped" << std::endl;
    } catch (const StorageError& failure) {
        return Fail(failure.what());
    } catch (const std::runtime_error& failure) {
        return Fail(failure.what());
    }
    return 0;
}
