/*
 * Runs a Python script as a child process and reads the port from the first line of its standard
 * output. The port stays 0 when a step on the way fails, and the destructor kills a child that
 * still runs.
 */
#include "support/HttpServer.h"

#include <QStringList>

namespace tachyra::test {

HttpServer::HttpServer(const std::string& rootFolder)
{
    QStringList arguments{QStringLiteral(TACHYRA_SOURCE_DIR "/tests/support/http-test-server.py")};
    if (!rootFolder.empty())
        arguments << QStringLiteral("--root") << QString::fromStdString(rootFolder);
    // Standard output stays piped, as the port line is read from it; error text goes straight to
    // the test's own.
    process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process_.start(QStringLiteral("python3"), arguments);
    if (!process_.waitForStarted(10000))
        return;
    // The first line names the port the server bound.
    while (!process_.canReadLine()) {
        if (!process_.waitForReadyRead(10000))
            return;
    }
    const QByteArray line = process_.readLine().trimmed();
    if (line.startsWith("PORT "))
        port_ = line.mid(5).toInt();
}

HttpServer::~HttpServer()
{
    if (process_.state() != QProcess::NotRunning) {
        process_.kill();
        process_.waitForFinished(5000);
    }
}

std::string HttpServer::url() const { return "http://127.0.0.1:" + std::to_string(port_); }

std::string HttpServer::testBody()
{
    std::string body;
    for (int i = 1; i <= 2000; ++i)
        body += "line " + std::to_string(i) + "\r\n";
    // The explicit length keeps the leading NUL, which would otherwise end the text at once.
    body += std::string("\0\xff binary tail", 14);
    return body;
}

} // namespace tachyra::test
