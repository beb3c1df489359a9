#include "support/PostgresCluster.h"

#include <QProcess>

#include <filesystem>

namespace tachyra::test {

PostgresCluster::PostgresCluster()
{
    // The cluster runs as the postgres user, who must reach into the folder.
    std::filesystem::permissions(folder_.path(), std::filesystem::perms::owner_all | std::filesystem::perms::group_exec |
                                                     std::filesystem::perms::others_exec);
    std::string out;
    if (script("start", &out))
        url_ = out;
}

PostgresCluster::~PostgresCluster() { stop(); }

bool PostgresCluster::script(const char* command, std::string* out)
{
    QProcess process;
    process.start(TACHYRA_SOURCE_DIR "/tools/postgres-cluster.sh", {command, QString::fromStdString(folder_.file("cluster"))});
    if (!process.waitForFinished(90000)) {
        process.kill();
        process.waitForFinished(5000);
        failure_ = std::string("tools/postgres-cluster.sh ") + command + " did not finish";
        return false;
    }
    if (out)
        *out = process.readAllStandardOutput().trimmed().toStdString();
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        failure_ = std::string("tools/postgres-cluster.sh ") + command + " failed: " +
                   process.readAllStandardError().trimmed().toStdString();
        return false;
    }
    return true;
}

bool PostgresCluster::stop() { return started() && script("stop", nullptr); }

bool PostgresCluster::start() { return started() && script("start", nullptr); }

} // namespace tachyra::test
