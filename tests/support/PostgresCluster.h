#pragma once
// A PostgreSQL cluster of one test's own (tools/postgres-cluster.sh in a
// temporary folder), for tests that stop and start the database under a
// running server; removed with the object.
#include "support/TempFolder.h"

#include <string>
#include <vector>

namespace tachyra::test {

class PostgresCluster {
public:
    PostgresCluster(); // makes and starts it; see started()
    ~PostgresCluster();
    PostgresCluster(const PostgresCluster&) = delete;
    PostgresCluster& operator=(const PostgresCluster&) = delete;

    bool started() const { return !url_.empty(); }
    // Why it did not start.
    const std::string& failure() const { return failure_; }
    // The URL of database "postgres", the same after a restart.
    const std::string& url() const { return url_; }

    bool stop();
    bool start();

    // Stops every process of the cluster with SIGSTOP (the server first, so
    // that it starts no new ones), and lets them go on with SIGCONT: a
    // database that takes connections and statements and never answers.
    // The object lets a frozen cluster go on before it goes.
    bool freeze();
    bool thaw();

private:
    bool script(const char* command, std::string* out);
    int serverProcess() const; // 0: not running

    TempFolder folder_;
    std::string url_;
    std::string failure_;
    std::vector<int> frozen_;
};

} // namespace tachyra::test
