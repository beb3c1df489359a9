/*
 * Runs the server as a child process and talks to it over plain sockets. start() launches it on a
 * port the system picks and learns that port from the log, after which port() and url() are of use
 * to the HTTP functions. Http builds a request with RequestBytes, SendRaw writes it, and ReadReply
 * collects the answer until its length, the connection's end or the deadline. The socket and
 * process calls block with their own timeouts, so no event loop has to run.
 */
#include "support/ServerProcess.h"

#include "support/ServerDatabase.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QFile>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QThread>

#include <csignal>
#include <sys/socket.h>

namespace tachyra::test {

std::string ServerProgram() { return TACHYRA_STAGE_DIR "/tachyra-server"; }

QStringList GenerousStorageTimeout() { return {"--storage-timeout", "60"}; }

void AwaitRateWindowWithRoom(int neededMs)
{
    constexpr qint64 WindowMs = 60000;
    // At 58500 ms into a minute 1500 ms are left; if 5000 are needed, the sleep is 1550 ms, the
    // extra 50 landing safely past the boundary.
    const qint64 left = WindowMs - QDateTime::currentMSecsSinceEpoch() % WindowMs;
    if (left < neededMs)
        QThread::msleep(static_cast<unsigned long>(left + 50));
}

ServerProcess::ServerProcess(const QStringList& options, const std::string& dataFolder) : options_(options)
{
    if (dataFolder.empty()) {
        ownData_ = std::make_unique<TempFolder>();
        data_ = ownData_->file("data");
    } else {
        data_ = dataFolder;
    }
    start();
}

ServerProcess::~ServerProcess()
{
    // The server has to be gone before the members are destroyed, as its data and log folders go
    // with them.
    if (process_.state() != QProcess::NotRunning) {
        process_.kill();
        process_.waitForFinished(5000);
    }
}

bool ServerProcess::start()
{
    if (process_.state() != QProcess::NotRunning)
        kill();
    // Until the new port is read, started() is false and the old port cannot be used by mistake.
    port_ = 0;
    // A log file for each start, so that an earlier run's "listening" line is not taken for this
    // one's; log() joins them in order.
    const QString logFile = QString::fromStdString(logFolder_.file("server-" + std::to_string(++starts_) + ".log"));
    process_.setStandardErrorFile(logFile);
    process_.setStandardOutputFile(QProcess::nullDevice());
    // The test's own options come last, after the defaults they may repeat.
    process_.start(QString::fromStdString(ServerProgram()), QStringList{"--listen", "127.0.0.1:0"} +
                                                                ServerDatabaseOptions(data_) +
                                                                GenerousStorageTimeout() + options_);
    if (!process_.waitForStarted(10000))
        return false;
    // The options may name another address than 127.0.0.1 ("[::1]:0").
    const QRegularExpression listening("listening on http://(?:\\[[0-9a-f:.]+\\]|[0-9.]+):(\\d+) ");
    const QDeadlineTimer deadline(10000);
    while (!deadline.hasExpired()) {
        QFile file(logFile);
        if (file.open(QIODevice::ReadOnly)) {
            // The file is read from its beginning on each turn, as the line may have been half
            // written before. The blank at the end of the pattern makes sure that the port's
            // digits are complete.
            const QRegularExpressionMatch match = listening.match(QString::fromUtf8(file.readAll()));
            if (match.hasMatch()) {
                port_ = match.captured(1).toInt();
                return true;
            }
        }
        // Serves as the pause between two looks at the log; true means that the server ended
        // without listening.
        if (process_.waitForFinished(20))
            return false;
    }
    return false;
}

std::string ServerProcess::url() const { return "http://127.0.0.1:" + std::to_string(port_); }

int ServerProcess::waitForExit(int timeoutMs)
{
    // -1 stands both for a server still running at the deadline and for one that ended by a crash
    // or a signal.
    if (process_.state() != QProcess::NotRunning && !process_.waitForFinished(timeoutMs))
        return -1;
    return process_.exitStatus() == QProcess::NormalExit ? process_.exitCode() : -1;
}

int ServerProcess::terminate()
{
    // Needed before the signal: without a process processId() is 0, and kill(0, SIGTERM) would hit
    // the test's own process group.
    if (process_.state() == QProcess::NotRunning)
        return -1;
    ::kill(static_cast<pid_t>(process_.processId()), SIGTERM);
    return waitForExit(10000);
}

void ServerProcess::kill()
{
    process_.kill();
    process_.waitForFinished(5000);
}

QByteArray ServerProcess::log() const
{
    QByteArray all;
    for (int i = 1; i <= starts_; ++i) {
        QFile file(QString::fromStdString(logFolder_.file("server-" + std::to_string(i) + ".log")));
        if (file.open(QIODevice::ReadOnly))
            all += file.readAll();
    }
    return all;
}

int ServerProcess::moderate(const QStringList& command, QByteArray* out) const
{
    QProcess moderation;
    // A second process with the same storage options, which can work beside the running server.
    moderation.start(QString::fromStdString(ServerProgram()), ServerDatabaseOptions(data_) + command);
    if (!moderation.waitForFinished(10000))
        return -1;
    if (out)
        *out = moderation.readAllStandardOutput() + moderation.readAllStandardError();
    return moderation.exitStatus() == QProcess::NormalExit ? moderation.exitCode() : -1;
}

QByteArray RequestBytes(const QByteArray& method, const QByteArray& path, const QByteArray& body,
                        const QMap<QByteArray, QByteArray>& headers)
{
    QByteArray request = method + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n";
    for (auto it = headers.begin(); it != headers.end(); ++it)
        request += it.key() + ": " + it.value() + "\r\n";
    // A Content-Length given by the caller is left as it is, even when it does not fit the body,
    // so that a test can send a wrong one. The name is compared with its exact case.
    if (method == "POST" && !headers.contains("Content-Length"))
        request += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    return request + "\r\n" + body;
}

HttpReply ReadReply(QTcpSocket& socket, int timeoutMs, bool head)
{
    HttpReply reply;
    QByteArray data;
    const QDeadlineTimer deadline(timeoutMs);
    qsizetype headerEnd = -1;
    // -1 means no length is known; the body then runs until the connection closes or the time is
    // up.
    qsizetype wanted = -1;
    for (;;) {
        if (headerEnd < 0 && (headerEnd = data.indexOf("\r\n\r\n")) >= 0) {
            const QList<QByteArray> lines = data.left(headerEnd).split('\n');
            const QList<QByteArray> statusLine = lines.front().trimmed().split(' ');
            reply.status = statusLine.size() > 1 ? statusLine[1].toInt() : 0;
            for (qsizetype i = 1; i < lines.size(); ++i) {
                const qsizetype colon = lines[i].indexOf(':');
                if (colon > 0)
                    reply.headers.insert(lines[i].left(colon).trimmed().toLower(), lines[i].mid(colon + 1).trimmed());
            }
            // An answer to HEAD and a 304 carry no body, whatever length their headers name;
            // waiting for it would last until the deadline.
            wanted = head || reply.status == 304 ? 0 : reply.headers.value("content-length", "-1").toLongLong();
        }
        // The 4 is the blank line's "\r\n\r\n": headers ending at 100 with a length of 5 need 109
        // bytes.
        if (headerEnd >= 0 && wanted >= 0 && data.size() >= headerEnd + 4 + wanted)
            break;
        if (socket.state() != QAbstractSocket::ConnectedState && socket.bytesAvailable() == 0) {
            reply.closed = true;
            break;
        }
        if (deadline.hasExpired())
            break;
        // Waits in slices of 1 to 200 ms, so that the deadline and the connection's state are
        // looked at again in between.
        if (!socket.waitForReadyRead(
                static_cast<int>(std::max<qint64>(1, std::min<qint64>(deadline.remainingTime(), 200)))) &&
            socket.state() != QAbstractSocket::ConnectedState) {
            data += socket.readAll();
            reply.closed = true;
            // The last bytes may have completed the headers; another turn parses them and then
            // leaves the loop.
            if (headerEnd < 0 && data.indexOf("\r\n\r\n") >= 0)
                continue;
            break;
        }
        data += socket.readAll();
    }
    // Cut to the announced length; a count of -1 takes everything that came.
    if (headerEnd >= 0)
        reply.body = data.mid(headerEnd + 4, wanted >= 0 ? wanted : -1);
    // The server announced that it closes. Giving it 2 s makes `closed` report what really
    // happened to the connection, not what the header says.
    if (!reply.closed && reply.headers.value("connection").toLower() == "close") {
        socket.waitForDisconnected(2000);
        reply.closed = socket.state() != QAbstractSocket::ConnectedState;
    }
    return reply;
}

HttpReply SendRaw(int port, const QByteArray& bytes, int timeoutMs, bool closeWrite)
{
    QTcpSocket socket;
    socket.connectToHost("127.0.0.1", static_cast<quint16>(port));
    if (!socket.waitForConnected(5000))
        return {};
    socket.write(bytes);
    // Qt buffers what is written, so the buffer must drain before the sending half is shut below.
    // A failed write still goes on to read, as an answer may already have arrived.
    while (socket.bytesToWrite() > 0)
        if (!socket.waitForBytesWritten(5000))
            break;
    if (closeWrite)
        ::shutdown(static_cast<int>(socket.socketDescriptor()), SHUT_WR);
    // The reply alone does not show that it answers a HEAD, so this is taken from the request.
    return ReadReply(socket, timeoutMs, bytes.startsWith("HEAD "));
}

HttpReply Http(int port, const QByteArray& method, const QByteArray& path, const QByteArray& body,
               const QMap<QByteArray, QByteArray>& headers, int timeoutMs)
{
    return SendRaw(port, RequestBytes(method, path, body, headers), timeoutMs);
}

std::vector<HttpReply> SendAtOnce(const std::vector<int>& ports, const QByteArray& request, int count, int timeoutMs)
{
    std::vector<std::unique_ptr<QTcpSocket>> sockets;
    for (int i = 0; i < count; ++i) {
        sockets.push_back(std::make_unique<QTcpSocket>());
        // Ports {a, b} and a count of 3 give a, b, a; `ports` must not be empty when `count` is
        // above 0.
        sockets.back()->connectToHost("127.0.0.1",
                                      static_cast<quint16>(ports[static_cast<std::size_t>(i) % ports.size()]));
    }
    // Connecting, sending and reading are separate passes, so that the requests are with the
    // server together before the first answer is awaited.
    for (auto& socket : sockets)
        if (socket->waitForConnected(5000))
            socket->write(request);
    for (auto& socket : sockets)
        while (socket->bytesToWrite() > 0 && socket->waitForBytesWritten(5000)) {
        }
    std::vector<HttpReply> replies;
    for (auto& socket : sockets)
        replies.push_back(socket->state() == QAbstractSocket::ConnectedState ? ReadReply(*socket, timeoutMs)
                                                                             : HttpReply{});
    return replies;
}

} // namespace tachyra::test
