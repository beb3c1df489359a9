#pragma once
// A PostgreSQL cluster of one test's own (tools/postgres-cluster.sh in a
// temporary folder), for tests that stop and start the database under a
// running server; removed with the object.
#include "support/TempFolder.h"

#include <string>

namespace tachyra::test {

class PostgresCluster {
public:
    PostgresCluster();  // makes and starts it; see started()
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

private:
    bool script(const char* command, std::string* out);

    TempFolder folder_;
    std::string url_;
    std::string failure_;
};

} // namespace tachyra::test
