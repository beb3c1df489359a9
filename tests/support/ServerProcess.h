#pragma once
// The real tachyra-server for one test: started on a free port on 127.0.0.1
// with a data folder of the test's own (or the PostgreSQL database that
// stands for it, support/ServerDatabase.h), its log in a file; and a small HTTP
// client that also sends requests that are cut off, wrong or slow.
#include "support/TempFolder.h"

#include <QByteArray>
#include <QMap>
#include <QProcess>
#include <QStringList>
#include <QTcpSocket>

#include <memory>
#include <string>
#include <vector>

namespace tachyra::test {

struct HttpReply {
    int status = 0;                       // 0: no answer
    QMap<QByteArray, QByteArray> headers; // names lower-cased
    QByteArray body;
    bool closed = false; // the server closed the connection after it
};

class ServerProcess {
public:
    // `dataFolder` "" makes one of its own, kept until the object goes.
    explicit ServerProcess(const QStringList& options = {}, const std::string& dataFolder = {});
    ~ServerProcess();
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;

    // Starts it (again, on the same data folder and a new port); false when
    // it ended or did not say where it listens within 10 s.
    bool start();
    bool started() const { return port_ > 0; }
    int port() const { return port_; }
    std::string url() const;
    const std::string& dataFolder() const { return data_; }
    qint64 pid() const { return process_.processId(); }

    // SIGTERM and the exit status; -1 when it did not end within 10 s.
    int terminate();
    void kill(); // SIGKILL
    // Waits for its end; the exit status, -1 at the deadline.
    int waitForExit(int timeoutMs);
    QByteArray log() const;

    // A moderation command on the same data folder: exit status and output.
    int moderate(const QStringList& command, QByteArray* out = nullptr) const;

private:
    QStringList options_;
    std::unique_ptr<TempFolder> ownData_;
    std::string data_;
    TempFolder logFolder_;
    QProcess process_;
    int port_ = 0;
    int starts_ = 0;
};

std::string ServerProgram();
// A storage deadline that a loaded test machine does not reach on PostgreSQL
// (the serving default is 5 s); a test of the deadline gives its own after it.
QStringList GenerousStorageTimeout();
// The rate limit counts a sender's submissions in the minutes of the wall
// clock (each window starts at a whole minute): returns at once when at
// least `neededMs` of the current minute are left, otherwise at the next
// minute's start, so that a test's submissions all fall into one window.
void AwaitRateWindowWithRoom(int neededMs);

// One request on a connection of its own; waits at most `timeoutMs` for the answer.
HttpReply Http(int port, const QByteArray& method, const QByteArray& path, const QByteArray& body = {},
               const QMap<QByteArray, QByteArray>& headers = {}, int timeoutMs = 10000);
// Sends these bytes as they are; `closeWrite` then ends the sending half.
HttpReply SendRaw(int port, const QByteArray& bytes, int timeoutMs = 10000, bool closeWrite = false);
// Reads one answer from a socket that has sent its request.
HttpReply ReadReply(QTcpSocket& socket, int timeoutMs, bool head = false);
QByteArray RequestBytes(const QByteArray& method, const QByteArray& path, const QByteArray& body = {},
                        const QMap<QByteArray, QByteArray>& headers = {});
// Sends `request` on `count` connections of its own, taking turns among
// `ports`, all of it before any answer is read: the answers in that order
// (status 0 where a connection failed).
std::vector<HttpReply> SendAtOnce(const std::vector<int>& ports, const QByteArray& request, int count,
                                  int timeoutMs = 10000);

} // namespace tachyra::test
