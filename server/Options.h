#pragma once
// The command line of tachyra-server.
#include <cstdint>
#include <string>
#include <vector>

namespace tachyra::server {

struct Options {
    std::string host = "127.0.0.1";
    std::string port = "8080";
    std::string dataFolder = "server-data";
    std::string database;   // "" is the SQLite file in the data folder
    std::string readmeFile; // "" serves the program's own information text
    std::string publicUrl;  // the site's own address as visitors reach it; "" when not given
    std::size_t rows = 1000;
    std::string keyFile; // "" uses the build's verification key
    int rateLimit = 30;  // reports per sender and minute; 0: none
    int threads = 0;     // 0: by the number of processors
    int timeoutSeconds = 10;
    std::size_t maxConnections = 4096;
    int storageTimeoutSeconds = 0; // 0: 5 s when serving, 60 s for the commands
    // More than a site of honest users behind one NAT opens at once (each
    // client holds one or two connections for a moment), a sixteenth of the
    // whole: one address cannot take every connection.
    std::size_t maxConnectionsPerAddress = 256;
    std::vector<std::string> trustedProxies; // addresses and networks, checked
    // A moderation command instead of serving: "list", "hide", "show", "delete";
    // or "copy" from one database to another.
    std::string command;
    int64_t reportId = 0;
    std::string copyFrom, copyTo;
    bool createTarget = false; // copy --create: the target may be made
    bool help = false;
    bool version = false;
};

// Throws std::invalid_argument with the reason.
Options ParseOptions(int argc, char** argv);

extern const char* const Usage;

} // namespace tachyra::server
