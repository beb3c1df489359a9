/*
 * Runs a database cluster in a folder of its own through a shell script, and can suspend its
 * processes with signals to act as a server that hangs. The constructor starts it and keeps the
 * printed address; the destructor thaws before it stops, as suspended processes could not act on a
 * stop request.
 */
#include "support/PostgresCluster.h"

#include "support/ProcFs.h"

#include <QProcess>

#include <csignal>
#include <filesystem>
#include <fstream>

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

PostgresCluster::~PostgresCluster()
{
    thaw();
    stop();
}

int PostgresCluster::serverProcess() const
{
    // The first line of the server's pid file.
    std::ifstream pidFile(folder_.file("cluster/data/postmaster.pid"));
    int server = 0;
    // 0 stands for no readable process id. Only positive ones pass, since kill() takes 0 and
    // negative values for groups of processes.
    return pidFile >> server && server > 0 ? server : 0;
}

bool PostgresCluster::freeze()
{
    const int server = serverProcess();
    if (!started() || !frozen_.empty() || server == 0 || ::kill(server, SIGSTOP) != 0)
        return false;
    // The server is suspended before its children are listed, so it cannot start another one in
    // between.
    frozen_.push_back(server);
    bool all = true;
    for (const ChildProcess& child : ChildProcesses(server)) {
        if (::kill(child.pid, SIGSTOP) == 0)
            frozen_.push_back(child.pid);
        else
            all = false;
    }
    // After a partial failure the suspended ones stay recorded, so thaw() can still wake them.
    return all;
}

bool PostgresCluster::thaw()
{
    bool all = true;
    for (const int pid : frozen_)
        all = ::kill(pid, SIGCONT) == 0 && all;
    const bool any = !frozen_.empty();
    frozen_.clear();
    return any && all;
}

bool PostgresCluster::script(const char* command, std::string* out)
{
    QProcess process;
    process.start(TACHYRA_SOURCE_DIR "/tools/postgres-cluster.sh",
                  {command, QString::fromStdString(folder_.file("cluster"))});
    if (!process.waitForFinished(90000)) {
        process.kill();
        process.waitForFinished(5000);
        failure_ = std::string("tools/postgres-cluster.sh ") + command + " did not finish";
        return false;
    }
    if (out)
        *out = process.readAllStandardOutput().trimmed().toStdString();
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        failure_ = std::string("tools/postgres-cluster.sh ") + command +
                   " failed: " + process.readAllStandardError().trimmed().toStdString();
        return false;
    }
    return true;
}

bool PostgresCluster::stop() { return started() && script("stop", nullptr); }

bool PostgresCluster::start() { return started() && script("start", nullptr); }

} // namespace tachyra::test
