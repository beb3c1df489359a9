// Text files as bytes: line splitting, CR LF on writing, and the two errors
// with the file's full path.
#include "common/Error.h"
#include "common/TextFile.h"
#include "platform/files/TextFileWrite.h"
#include "support/OtherUser.h"
#include "support/SmallDisk.h"
#include "support/TempFolder.h"

#include <QtTest>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>

#include <sys/stat.h>

using namespace tachyra;
using tachyra::test::CurrentDirectory;
using tachyra::test::ReadBytes;
using tachyra::test::TempFolder;
using tachyra::test::WriteBytes;

// Checks how text files are read, split into lines and written, comparing bytes rather than
// decoded text. The cases on disk build their own temporary folder or small disk and mostly plant
// and inspect files with WriteBytes and ReadBytes, so reading and writing are tested apart; only
// the round trip joins them. Expected failures pass through ErrorOf, which turns the exception
// into text that is compared whole, path and system message included. This declaration lets the
// data rows carry lists of lines through QVariant to QFETCH.
Q_DECLARE_METATYPE(std::vector<std::string>)

namespace {

// Copies by size, not up to a terminator, so the rows with a NUL inside reach SplitTextLines
// whole.
std::string Bytes(const QByteArray& bytes)
{
    return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

std::vector<std::string> Lines(const QList<QByteArray>& lines)
{
    std::vector<std::string> out;
    for (const QByteArray& line : lines)
        out.push_back(Bytes(line));
    return out;
}

// Copies the message before the exception is destroyed. An action that throws nothing yields "(no
// error)", so a missing failure shows up as a mismatch; exceptions of other types pass through.
QByteArray ErrorOf(const std::function<void()>& action)
{
    try {
        action();
    } catch (const Error& error) {
        return error.what();
    }
    return "(no error)";
}

QByteArray Text(const std::string& text) { return QByteArray::fromStdString(text); }

} // namespace

// Qt Test runs the private slots in declared order and calls a slot once for each row of the slot
// with the same name plus _data. Those names must therefore stay paired.
class TestTextFile : public QObject {
    Q_OBJECT

private slots:
    void splitTextLines_data();
    void splitTextLines();

    void readKeepsBytes();
    void readStopsAtNul();
    void readLines();
    void readMissingFile();
    void readRelativePathNamesFullPath();
    void readFolderFails();

    void writeExactBytes();
    void writeEmptiesExistingFile();
    void writeLinesEndEveryLine_data();
    void writeLinesEndEveryLine();
    void writeIntoMissingFolder();
    void writeOverFolderFails();
    void writeThenReadLinesRoundTrip();
    void writeOnAFullDiskKeepsTheOldFile();
    void writeReplacesAPlantedLink();
    void writeOverAPipeIsRefused();
};

void TestTextFile::splitTextLines_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<std::vector<std::string>>("lines");

    QTest::newRow("empty") << QByteArray("") << Lines({});
    QTest::newRow("one line, no break") << QByteArray("abc") << Lines({"abc"});
    QTest::newRow("break at the end adds nothing") << QByteArray("abc\r\n") << Lines({"abc"});
    QTest::newRow("CR LF") << QByteArray("a\r\nb") << Lines({"a", "b"});
    QTest::newRow("lone CR") << QByteArray("a\rb") << Lines({"a", "b"});
    QTest::newRow("lone LF") << QByteArray("a\nb") << Lines({"a", "b"});
    // Only CR followed by LF counts as one break. In "\n\r" the two characters each end a line,
    // which leaves an empty line between "a" and "b"; in "\r\r\n" below, the first CR stands alone
    // and the rest is one pair.
    QTest::newRow("LF CR is two breaks") << QByteArray("a\n\rb") << Lines({"a", "", "b"});
    QTest::newRow("CR CR LF") << QByteArray("a\r\r\nb") << Lines({"a", "", "b"});
    QTest::newRow("empty lines kept") << QByteArray("\r\n\r\nx\r\n") << Lines({"", "", "x"});
    QTest::newRow("only a break") << QByteArray("\r\n") << Lines({""});
    QTest::newRow("lone CR at the end") << QByteArray("a\r") << Lines({"a"});
    // The explicit length is needed because the plain constructor would stop at the NUL itself and
    // the row would no longer test the splitter.
    QTest::newRow("NUL ends the text") << QByteArray("a\r\nb\0c\r\nd", 10) << Lines({"a", "b"});
    // A NUL at the start gives no lines at all, just like empty text, and not one empty line.
    QTest::newRow("NUL first") << QByteArray("\0abc", 4) << Lines({});
    QTest::newRow("blanks kept") << QByteArray("  a  \n") << Lines({"  a  "});
    QTest::newRow("high bytes") << QByteArray("caf\xE9\r\n\xFF") << Lines({"caf\xE9", "\xFF"});
}

void TestTextFile::splitTextLines()
{
    QFETCH(QByteArray, text);
    QFETCH(std::vector<std::string>, lines);
    QCOMPARE(SplitTextLines(Bytes(text)), lines);
}

void TestTextFile::readKeepsBytes()
{
    TempFolder folder;
    const std::string bytes = "a\r\nb\nc\r\xE9\xFF";
    WriteBytes(folder.file("in.txt"), bytes);
    QCOMPARE(Text(ReadTextFile(folder.file("in.txt"))), Text(bytes));

    WriteBytes(folder.file("empty.txt"), "");
    QCOMPARE(Text(ReadTextFile(folder.file("empty.txt"))), QByteArray());
}

void TestTextFile::readStopsAtNul()
{
    TempFolder folder;
    // 12 bytes: "before" (6), the NUL and "after" (5).
    WriteBytes(folder.file("in.txt"), std::string("before\0after", 12));
    QCOMPARE(Text(ReadTextFile(folder.file("in.txt"))), QByteArray("before"));
}

void TestTextFile::readLines()
{
    TempFolder folder;
    // Larger than one read buffer, so the pieces must join up.
    std::string bytes;
    std::vector<std::string> expected;
    // Even lines end in LF and odd ones in CR LF, which makes 218,890 bytes in all. A line or a CR
    // LF pair cut by the end of a buffer must still come out whole, without an extra empty line.
    for (int i = 0; i < 20000; ++i) {
        expected.push_back("line " + std::to_string(i));
        bytes += expected.back() + (i % 2 ? "\r\n" : "\n");
    }
    WriteBytes(folder.file("in.txt"), bytes);
    QCOMPARE(ReadTextFileLines(folder.file("in.txt")), expected);
}

void TestTextFile::readMissingFile()
{
    TempFolder folder;
    const std::string path = folder.file("missing.txt");
    QCOMPARE(ErrorOf([&] { ReadTextFile(path); }), Text("Cannot open file \"" + path + "\". " + std::strerror(ENOENT)));
    QCOMPARE(ErrorOf([&] { ReadTextFileLines(path); }),
             Text("Cannot open file \"" + path + "\". " + std::strerror(ENOENT)));
}

void TestTextFile::readRelativePathNamesFullPath()
{
    TempFolder folder;
    std::filesystem::create_directory(folder.file("x264"));
    WriteBytes(folder.file("x264/Result.txt"), "12.3 fps - label\r\n");
    // Declared after the folder, so it is destroyed first, while the folder still exists.
    CurrentDirectory here(folder.path());

    QCOMPARE(ReadTextFileLines("x264/Result.txt"), std::vector<std::string>{"12.3 fps - label"});
    // "Results.txt" differs by one letter from the file that exists. The expected path starts from
    // current_path() because the system may report the folder with its symbolic links resolved,
    // unlike folder.path().
    const std::string full = (std::filesystem::current_path() / "x264/Results.txt").string();
    QCOMPARE(ErrorOf([] { ReadTextFile("x264/Results.txt"); }),
             Text("Cannot open file \"" + full + "\". " + std::strerror(ENOENT)));
}

void TestTextFile::readFolderFails()
{
    TempFolder folder;
    std::filesystem::create_directory(folder.file("sub"));
    // On Linux a folder can be opened for reading and only the read fails with EISDIR, yet the
    // message must still be the one for a file that cannot be opened.
    const QByteArray error = ErrorOf([&] { ReadTextFile(folder.file("sub")); });
    QCOMPARE(error, Text("Cannot open file \"" + folder.file("sub") + "\". " + std::strerror(EISDIR)));
}

void TestTextFile::writeExactBytes()
{
    TempFolder folder;
    // The length of 34 takes in the NUL and the four bytes after it, which a plain literal would
    // lose.
    const std::string bytes = std::string("no conversion\nlone LF\rlone CR\0NUL\xE9", 34);
    WriteTextFile(folder.file("out.txt"), bytes);
    QCOMPARE(Text(ReadBytes(folder.file("out.txt"))), Text(bytes));
}

void TestTextFile::writeEmptiesExistingFile()
{
    TempFolder folder;
    // The old content is longer than the new, so a write that did not shorten the file would leave
    // 995 of the old bytes behind "short".
    WriteBytes(folder.file("out.txt"), std::string(1000, 'x'));
    WriteTextFile(folder.file("out.txt"), "short");
    QCOMPARE(Text(ReadBytes(folder.file("out.txt"))), QByteArray("short"));
}

void TestTextFile::writeLinesEndEveryLine_data()
{
    QTest::addColumn<std::vector<std::string>>("lines");
    QTest::addColumn<QByteArray>("bytes");

    QTest::newRow("none") << Lines({}) << QByteArray("");
    QTest::newRow("one") << Lines({"12.3 fps - label"}) << QByteArray("12.3 fps - label\r\n");
    QTest::newRow("last one too") << Lines({"a", "b"}) << QByteArray("a\r\nb\r\n");
    QTest::newRow("empty line") << Lines({""}) << QByteArray("\r\n");
    // Only the end of each element gets CR LF; the LF inside is neither converted nor refused.
    // Read back, this single element would be two lines.
    QTest::newRow("breaks inside a line kept") << Lines({"a\nb"}) << QByteArray("a\nb\r\n");
}

void TestTextFile::writeLinesEndEveryLine()
{
    QFETCH(std::vector<std::string>, lines);
    QFETCH(QByteArray, bytes);
    TempFolder folder;
    WriteTextFileLines(folder.file("out.txt"), lines);
    QCOMPARE(Text(ReadBytes(folder.file("out.txt"))), bytes);
}

void TestTextFile::writeIntoMissingFolder()
{
    TempFolder folder;
    const std::string path = folder.file("no-such-folder/out.txt");
    QCOMPARE(ErrorOf([&] { WriteTextFile(path, "x"); }),
             Text("Cannot create file \"" + path + "\". " + std::strerror(ENOENT)));
    QCOMPARE(ErrorOf([&] { WriteTextFileLines(path, {"x"}); }),
             Text("Cannot create file \"" + path + "\". " + std::strerror(ENOENT)));
}

void TestTextFile::writeOverFolderFails()
{
    TempFolder folder;
    std::filesystem::create_directory(folder.file("sub"));
    QCOMPARE(ErrorOf([&] { WriteTextFile(folder.file("sub"), "x"); }),
             Text("Cannot create file \"" + folder.file("sub") + "\". " + std::strerror(EISDIR)));
}

void TestTextFile::writeThenReadLinesRoundTrip()
{
    TempFolder folder;
    // None of these lines holds a break or a NUL, since such lines would not come back as they
    // were written.
    const std::vector<std::string> lines{"first", "", "  blanks  ", "caf\xE9"};
    WriteTextFileLines(folder.file("out.txt"), lines);
    QCOMPARE(ReadTextFileLines(folder.file("out.txt")), lines);
}

void TestTextFile::writeOnAFullDiskKeepsTheOldFile()
{
    tachyra::test::SmallDisk disk(64 * 1024);
    if (!disk.mounted())
        QSKIP(disk.reason().c_str());
    const std::string path = disk.file("Result.txt");
    const std::string old = "12.3 fps - the old result\r\n";
    WriteBytes(path, old);
    // Measured after the old file is in place, so the new content is twice what the disk still has
    // room for.
    const std::string larger(2 * disk.freeBytes(), 'n');

    // The message says "write", not "create": the failure comes from storing the content. The old
    // bytes can survive only if the old file is not emptied before the new content is complete.
    QCOMPARE(ErrorOf([&] { WriteTextFile(path, larger); }),
             Text("Cannot write file \"" + path + "\". " + std::strerror(ENOSPC)));
    QCOMPARE(ReadBytes(path), old);
    // Nothing half-written is left beside it.
    QCOMPARE(static_cast<int>(std::distance(std::filesystem::directory_iterator(disk.path()),
                                            std::filesystem::directory_iterator())),
             1);
}

void TestTextFile::writeReplacesAPlantedLink()
{
    TempFolder folder;
    std::filesystem::create_directory(folder.file("x264"));
    std::string reason;
    if (!tachyra::test::GiveFolderToOtherUser(folder.file("x264"), reason))
        QSKIP(reason.c_str());
    const std::string system = folder.file("system-file");
    WriteBytes(system, "a file of the system\n");
    QVERIFY(tachyra::test::PlantLink(system, folder.file("x264/Result.txt")));

    // Writing through the link would overwrite system-file. The checks below need all three
    // results: the target unchanged, the link gone and a regular file with the new bytes under its
    // name.
    WriteTextFile(folder.file("x264/Result.txt"), "13 fps - label\r\n");

    QCOMPARE(ReadBytes(system), std::string("a file of the system\n"));
    QVERIFY(!tachyra::test::IsLink(folder.file("x264/Result.txt")));
    QCOMPARE(ReadBytes(folder.file("x264/Result.txt")), std::string("13 fps - label\r\n"));
}

void TestTextFile::writeOverAPipeIsRefused()
{
    // A rename would put a file in place of the pipe; a write to it would block.
    TempFolder folder;
    const std::string path = folder.file("pipe");
    QCOMPARE(::mkfifo(path.c_str(), 0600), 0);
    // The reason is fixed text here and not from strerror, because the refusal rests on the kind
    // of file and not on a failed system call.
    QCOMPARE(ErrorOf([&] { WriteTextFile(path, "x"); }), Text("Cannot create file \"" + path + "\". Not a regular file"));
    QVERIFY(std::filesystem::is_fifo(path));
}

QTEST_APPLESS_MAIN(TestTextFile)
#include "TestTextFile.moc"
