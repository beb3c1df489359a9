// The sealed memory file that a shared body is sent from: the same bytes,
// whatever their size, and no way to change them once made.
#include "http/BodyFile.h"

#include <QtTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

using namespace tachyra::server;

namespace {

std::string Contents(int descriptor, std::size_t size)
{
    std::string bytes(size + 16, '\0');
    const ssize_t n = ::pread(descriptor, bytes.data(), bytes.size(), 0);
    bytes.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    return bytes;
}

} // namespace

class TestServerBodyFile : public QObject {
    Q_OBJECT
private slots:
    void holdsTheBytes_data();
    void holdsTheBytes();
    void cannotBeChanged();
    void closesItsDescriptor();
};

void TestServerBodyFile::holdsTheBytes_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("a line") << QByteArray("204.9 fps - Test CPU ( 4C / 8T )\r\n");
    QByteArray large;
    for (int i = 0; large.size() < 300000; ++i)
        large += QByteArray::number(i) + (i % 7 == 0 ? QByteArray(1, '\0') : QByteArray("\r\n"));
    QTest::newRow("larger than the pages of a pipe, with zero bytes") << large;
}

void TestServerBodyFile::holdsTheBytes()
{
    QFETCH(QByteArray, bytes);
    const std::string text = bytes.toStdString();
    const std::shared_ptr<const BodyFile> file = BodyFile::Of(text);
    QVERIFY(file);
    QCOMPARE(file->size(), text.size());
    QVERIFY(Contents(file->descriptor(), text.size()) == text);
    // Not passed on to programs the server might start.
    QVERIFY(::fcntl(file->descriptor(), F_GETFD) & FD_CLOEXEC);
}

void TestServerBodyFile::cannotBeChanged()
{
    const std::string text = "the table as it was published\r\n";
    const std::shared_ptr<const BodyFile> file = BodyFile::Of(text);
    QVERIFY(file);
    QCOMPARE(::pwrite(file->descriptor(), "X", 1, 0), ssize_t(-1));
    QCOMPARE(::ftruncate(file->descriptor(), 3), -1);
    QCOMPARE(::ftruncate(file->descriptor(), 100), -1);
    // Nor can the seals be taken off.
    QCOMPARE(::fcntl(file->descriptor(), F_ADD_SEALS, 0), -1);
    QVERIFY(Contents(file->descriptor(), text.size()) == text);
}

void TestServerBodyFile::closesItsDescriptor()
{
    std::shared_ptr<const BodyFile> file = BodyFile::Of("bytes");
    QVERIFY(file);
    const int descriptor = file->descriptor();
    struct stat before {};
    QCOMPARE(::fstat(descriptor, &before), 0);
    file.reset();
    struct stat after {};
    // Gone, or already another file's.
    QVERIFY(::fstat(descriptor, &after) != 0 || after.st_ino != before.st_ino);
}

QTEST_APPLESS_MAIN(TestServerBodyFile)
#include "TestServerBodyFile.moc"
