// The data files: result lines and table rows taken apart by their position
// rules (also rows that break the format), report file names, the table
// promotion and the download's targets.
#include "common/Settings.h"
#include "platform/files/FileSystem.h"
#include "results/ResultFiles.h"
#include "support/OtherUser.h"
#include "support/SmallDisk.h"
#include "support/TempFolder.h"

#include <QtTest>

#include <filesystem>

using namespace tachyra;
using namespace tachyra::test;

namespace {

// Latin-1 maps each byte to one character and back, so bytes such as 0xE9 survive the way through
// QString. The length is passed along, so a zero byte inside the text does not cut it short.
QString Q(const std::string& text) { return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size())); }
// The way back from Q. It is lossless only for characters up to U+00FF, so the table rows must
// stay within Latin-1.
std::string S(const QString& text) { return text.toLatin1().toStdString(); }

// Markers for what a path holds in the promotion table.
const QString Absent = QStringLiteral("<absent>");
// Like Absent, this is compared by its text, so no row may use either marker as the real content
// of a file.
const QString Folder = QStringLiteral("<folder>");

// Brings a path into the state a row asks for. An empty or null QString is neither marker, so it
// creates an empty file, which is a different case from Absent. The parent folder has to exist
// already.
void Lay(const std::string& path, const QString& content)
{
    if (content == Folder)
        std::filesystem::create_directory(path);
    else if (content != Absent)
        WriteBytes(path, S(content));
}

// The counterpart of Lay: turns the state of a path back into a marker or the file's content, so
// one QCOMPARE covers all three cases.
QString Found(const std::string& path)
{
    // Asked first because a folder also exists, and would otherwise fall through to ReadBytes.
    if (std::filesystem::is_directory(path))
        return Folder;
    if (!std::filesystem::exists(path))
        return Absent;
    return Q(ReadBytes(path));
}

} // namespace

// QtTest runs the private slots in the order of their declaration. Where a slot has a partner
// ending in _data, that partner fills a table first and the test then runs once for each row.
// QFETCH finds a column by its name and needs the very type given to addColumn.
class TestResultFiles : public QObject {
    Q_OBJECT

private slots:
    void makeResultLine_data();
    void makeResultLine();

    void takeApartResultLine_data();
    void takeApartResultLine();

    void takeApartTableRow_data();
    void takeApartTableRow();

    void reportFileName_data();
    void reportFileName();

    void promoteResultsTable_data();
    void promoteResultsTable();
    void promotionOnAFullDiskKeepsBothFiles();
    void promotionDoesNotFollowPlantedLinks_data();
    void promotionDoesNotFollowPlantedLinks();

    void programFolderTarget();
};

void TestResultFiles::makeResultLine_data()
{
    QTest::addColumn<double>("fps");
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("line");

    const QString label = QStringLiteral("Intel Core i7 @ 3.60 GHz (1P 8C/16T)");
    // The + binds tighter than <<, so the expected line is joined before it enters the table as a
    // single value.
    QTest::newRow("whole number has no point") << 13.0 << label << "13 fps - " + label;
    QTest::newRow("one decimal place") << 12.3 << label << "12.3 fps - " + label;
    // Zero is an ordinary number here: the line reads "0 fps", with no special wording.
    QTest::newRow("no result") << 0.0 << label << "0 fps - " + label;
    // The label goes into the line unaltered. Slashes become dashes only in file names, as the
    // rows of reportFileName_data show.
    QTest::newRow("slashes stay") << 7.5 << QStringLiteral("A/B/C (1P 1C/1T)")
                                  << QStringLiteral("7.5 fps - A/B/C (1P 1C/1T)");
}

void TestResultFiles::makeResultLine()
{
    QFETCH(double, fps);
    QFETCH(QString, label);
    QFETCH(QString, line);
    QCOMPARE(Q(MakeResultLine(fps, S(label))), line);
}

// The expected values follow from positions. The fps text runs from the start to one character
// before the first "fps", and the label starts two characters after the first dash. In "12.3 fps -
// CPU", "fps" is at 5, which gives four characters, and the dash at 9 puts the label at 11.
void TestResultFiles::takeApartResultLine_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("fpsText");
    QTest::addColumn<QString>("label");

    QTest::newRow("plain") << "12.3 fps - CPU @ 3.60 GHz (1P 4C/8T)"
                           << "12.3"
                           << "CPU @ 3.60 GHz (1P 4C/8T)";
    // Only the first dash separates; the later ones belong to the label.
    QTest::newRow("label with dashes comes out whole") << "13 fps - Core i7-9700K - rev B (1P 8C/8T)"
                                                       << "13"
                                                       << "Core i7-9700K - rev B (1P 8C/8T)";
    QTest::newRow("label holding fps") << "9 fps - fps-CPU (1P 1C/1T)"
                                       << "9"
                                       << "fps-CPU (1P 1C/1T)";
    // Lines that break the format give the clamped texts, never a crash.
    QTest::newRow("empty") << ""
                           << ""
                           << "";
    QTest::newRow("no fps") << "12.3 - CPU"
                            << ""
                            << "CPU";
    QTest::newRow("fps first") << "fps - CPU"
                               << ""
                               << "CPU";
    // With "fps" at 1, the length is 1 - 1 = 0, so the digit is lost.
    QTest::newRow("fps second") << "1fps - CPU"
                                << ""
                                << "CPU";
    // A missing dash counts as position -1, and -1 + 2 = 1 is where the label begins.
    QTest::newRow("no dash: from the second character") << "12 fps CPU"
                                                        << "12"
                                                        << "2 fps CPU";
    QTest::newRow("dash at the end") << "12 fps -"
                                     << "12"
                                     << "";
    // The dash is at 7, so the label would begin at 9, which is the length of the line: nothing is
    // left, and the x is skipped as if it were the blank.
    QTest::newRow("dash then one character") << "12 fps -x"
                                             << "12"
                                             << "";
    // The character before "fps" is dropped whatever it is, here the 2.
    QTest::newRow("no space before fps") << "12fps - CPU"
                                         << "1"
                                         << "CPU";
}

void TestResultFiles::takeApartResultLine()
{
    QFETCH(QString, line);
    QFETCH(QString, fpsText);
    QFETCH(QString, label);
    const ResultLineParts parts = TakeApartResultLine(S(line));
    QCOMPARE(Q(parts.fpsText), fpsText);
    QCOMPARE(Q(parts.label), label);
}

// Fps text and label start follow the same positions as in a result line. The label ends with the
// first ")" after its start, that bracket included, and the remark begins two characters after the
// first ")" of the row.
void TestResultFiles::takeApartTableRow_data()
{
    QTest::addColumn<QString>("row");
    QTest::addColumn<QString>("fpsText");
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("remark");

    QTest::newRow("plain") << "25.1 fps - CPU @ 4.20 GHz (1P 16C/32T) water cooled"
                           << "25.1"
                           << "CPU @ 4.20 GHz (1P 16C/32T)"
                           << "water cooled";
    // The bracket alone ends the label, so a blank before it does no harm. The remark keeps its
    // double blank and its trailing blank.
    QTest::newRow("label ending in T ), remark of several words")
        << "8.4 fps - CPU @ 2.00 GHz (2P 4C/8T ) stock  clock, old board "
        << "8.4"
        << "CPU @ 2.00 GHz (2P 4C/8T )"
        << "stock  clock, old board ";
    QTest::newRow("label ends the row") << "10 fps - CPU (1P 2C/2T)"
                                        << "10"
                                        << "CPU (1P 2C/2T)"
                                        << "";
    QTest::newRow("label and one blank") << "10 fps - CPU (1P 2C/2T) "
                                         << "10"
                                         << "CPU (1P 2C/2T)"
                                         << "";
    // Brackets and dashes in the remark come too late to move either boundary.
    QTest::newRow("remark holding ) and -") << "10 fps - CPU (1P 2C/2T) a) b - c"
                                            << "10"
                                            << "CPU (1P 2C/2T)"
                                            << "a) b - c";
    QTest::newRow("label with dash") << "10 fps - i7-9700K (1P 8C/8T) x"
                                     << "10"
                                     << "i7-9700K (1P 8C/8T)"
                                     << "x";
    // Rows that break the format give the clamped texts, never a crash.
    QTest::newRow("empty") << ""
                           << ""
                           << ""
                           << "";
    QTest::newRow("no fps") << "abc - CPU (1P 1C/1T) r"
                            << ""
                            << "CPU (1P 1C/1T)"
                            << "r";
    // Without a bracket the label is empty, and the remark starts at -1 + 2 = 1, the second
    // character of the row.
    QTest::newRow("no )") << "10 fps - CPU r"
                          << "10"
                          << ""
                          << "0 fps - CPU r";
    QTest::newRow("no dash") << "10 fps CPU (1P 1C/1T) r"
                             << "10"
                             << "0 fps CPU (1P 1C/1T)"
                             << "r";
    // Here the two searches for ")" part ways. The remark counts from the bracket at 1 and so
    // starts at 3, while the label takes the first bracket behind its own start.
    QTest::newRow(") before the dash") << "1) fps - CPU (1P 1C/1T) r"
                                       << "1)"
                                       << "CPU (1P 1C/1T)"
                                       << "fps - CPU (1P 1C/1T) r";
    // With no dash the label starts at 1, past the only bracket, and finds no end. The remark
    // starts at 0 + 2 = 2.
    QTest::newRow("only ) and a remark") << ") x"
                                         << ""
                                         << ""
                                         << "x";
}

void TestResultFiles::takeApartTableRow()
{
    QFETCH(QString, row);
    QFETCH(QString, fpsText);
    QFETCH(QString, label);
    QFETCH(QString, remark);
    const TableRowParts parts = TakeApartTableRow(S(row));
    QCOMPARE(Q(parts.fpsText), fpsText);
    QCOMPARE(Q(parts.label), label);
    QCOMPARE(Q(parts.remark), remark);
}

// The columns are QByteArray, not QString, because the rule works on single bytes, control
// characters and bytes outside ASCII included.
void TestResultFiles::reportFileName_data()
{
    QTest::addColumn<QByteArray>("label");
    QTest::addColumn<QByteArray>("name");

    QTest::newRow("two slashes") << QByteArray("CPU (1P 4C/8T/x)") << QByteArray("CPU (1P 4C-8T-x).txt");
    QTest::newRow("kept: spaces, parentheses, @, dash, dot")
        << QByteArray("Core i7-9700K @ 3.60 GHz (1P 8C)") << QByteArray("Core i7-9700K @ 3.60 GHz (1P 8C).txt");
    QTest::newRow("Windows-only characters") << QByteArray("a\\b:c*d?e\"f<g>h|i") << QByteArray("a-b-c-d-e-f-g-h-i.txt");
    // The literals are split because a hex escape takes in every hex digit that follows: "\x01b"
    // would be read as one number. Each of the five control characters becomes a dash of its own.
    QTest::newRow("control characters") << QByteArray("a\x01"
                                                      "b\tc\x1f"
                                                      "d\re\n")
                                        << QByteArray("a-b-c-d-e-.txt");
    // The byte 0x7F is kept too; among the control characters, the rows replace only ones below
    // the blank.
    QTest::newRow("bytes above 127 kept")
        << QByteArray("Prozessor\xae \xe9\x7f") << QByteArray("Prozessor\xae \xe9\x7f.txt");
    // An empty label is no error and leaves just the extension.
    QTest::newRow("empty") << QByteArray() << QByteArray(".txt");
}

void TestResultFiles::reportFileName()
{
    QFETCH(QByteArray, label);
    QFETCH(QByteArray, name);
    QCOMPARE(QByteArray::fromStdString(ReportFileName(label.toStdString())), name);
}

void TestResultFiles::promoteResultsTable_data()
{
    QTest::addColumn<QString>("update");
    QTest::addColumn<QString>("results");
    QTest::addColumn<QString>("resultsAfter");
    QTest::addColumn<QString>("updateAfter");

    // The \xe9 shows that the table is carried over byte for byte and not re-encoded.
    const QString fresh = QString::fromLatin1("10 fps - A (1P 1C/1T) new\r\n9 fps - B\xe9 (1P 1C/1T)\r\n");
    const QString old = QStringLiteral("5 fps - C (1P 1C/1T) old\r\n");
    QTest::newRow("no update: nothing changes") << Absent << old << old << Absent;
    QTest::newRow("no update, no table") << Absent << Absent << Absent << Absent;
    QTest::newRow("update, no table") << fresh << Absent << fresh << Absent;
    QTest::newRow("update replaces the table") << fresh << old << fresh << Absent;
    // Lay writes QString() as an empty file, and QCOMPARE treats a null and an empty QString as
    // equal. An update of zero bytes therefore still counts as one and empties the table.
    QTest::newRow("empty update replaces the table") << QString() << old << QString() << Absent;
    // The copy cannot replace a folder: the update waits for the next promotion.
    QTest::newRow("failing copy keeps the update") << fresh << Folder << Folder << fresh;
    // A folder named like the update is no update.
    QTest::newRow("update is a folder") << Folder << old << old << Folder;
}

void TestResultFiles::promoteResultsTable()
{
    QFETCH(QString, update);
    QFETCH(QString, results);
    QFETCH(QString, resultsAfter);
    QFETCH(QString, updateAfter);

    TempFolder folder;
    std::filesystem::create_directory(folder.file("x264"));
    // Both paths are relative, so the current directory has to change before Lay is called. Being
    // declared after folder, this object is destroyed before it.
    CurrentDirectory here(folder.path());
    Lay(std::string(ResultsUpdatePath), update);
    Lay(std::string(ResultsPath), results);

    PromoteResultsTable();

    QCOMPARE(Found(std::string(ResultsPath)), resultsAfter);
    // The update must be gone after a successful promotion and unchanged after a failed one, so
    // checking the table alone would not be enough.
    QCOMPARE(Found(std::string(ResultsUpdatePath)), updateAfter);
}

void TestResultFiles::promotionOnAFullDiskKeepsBothFiles()
{
    SmallDisk disk(256 * 1024);
    // QSKIP returns from the test, so a machine that cannot mount the small disk reports a skip
    // instead of a failure.
    if (!disk.mounted())
        QSKIP(disk.reason().c_str());
    std::filesystem::create_directory(disk.file("x264"));
    CurrentDirectory here(disk.path());
    const std::string old = "5 fps - C (1P 1C/1T) old\r\n";
    WriteBytes(std::string(ResultsPath), old);
    // An update larger than the room that is left once it is there.
    std::string row = "10 fps - A (1P 1C/1T) a remark that fills the row up\r\n";
    std::string update;
    // Nothing is written during the loop, so the limit stays put. With 240,000 bytes free, the
    // update grows to just over 160,000 and leaves about 80,000, which is too little for a second
    // copy.
    while (update.size() < disk.freeBytes() * 2 / 3)
        update += row;
    WriteBytes(std::string(ResultsUpdatePath), update);
    // Confirms the premise: if a copy still fitted, the promotion could succeed and the checks
    // below would test nothing.
    QVERIFY(disk.freeBytes() < update.size());

    PromoteResultsTable();

    QCOMPARE(Q(ReadBytes(std::string(ResultsPath))), Q(old));
    QVERIFY(ReadBytes(std::string(ResultsUpdatePath)) == update);
    // Exactly the table and the update may be in the folder, so a partial copy left behind by the
    // failed promotion would be noticed.
    QCOMPARE(static_cast<int>(
                 std::distance(std::filesystem::directory_iterator("x264"), std::filesystem::directory_iterator())),
             2);
}

void TestResultFiles::promotionDoesNotFollowPlantedLinks_data()
{
    QTest::addColumn<bool>("updateIsLink");
    QTest::addColumn<bool>("tableIsLink");
    QTest::addColumn<QString>("resultsAfter");
    QTest::addColumn<bool>("updateLeft");

    const QString fresh = QStringLiteral("10 fps - A (1P 1C/1T) new\r\n");
    const QString old = QStringLiteral("5 fps - C (1P 1C/1T) old\r\n");
    // A linked update could copy any file of the system into the table.
    QTest::newRow("linked update is not taken") << true << false << old << true;
    // The table is put in place of the link, and what it pointed to stays.
    QTest::newRow("linked table is replaced") << false << true << fresh << false;
}

void TestResultFiles::promotionDoesNotFollowPlantedLinks()
{
    QFETCH(bool, updateIsLink);
    QFETCH(bool, tableIsLink);
    QFETCH(QString, resultsAfter);
    QFETCH(bool, updateLeft);

    TempFolder folder;
    std::filesystem::create_directory(folder.file("x264"));
    std::string reason;
    // The folder must change hands before the links are planted in it. Where that is not possible,
    // the test is skipped with the reason.
    if (!GiveFolderToOtherUser(folder.file("x264"), reason))
        QSKIP(reason.c_str());
    // Lies beside the x264 folder, not in it, and serves as the target of either link.
    const std::string system = folder.file("system-file");
    WriteBytes(system, "a file of the system\n");
    CurrentDirectory here(folder.path());
    // QVERIFY expands to a single statement, so the else still pairs with this if although there
    // are no braces.
    if (updateIsLink)
        QVERIFY(PlantLink(system, std::string(ResultsUpdatePath)));
    else
        WriteBytes(std::string(ResultsUpdatePath), "10 fps - A (1P 1C/1T) new\r\n");
    if (tableIsLink)
        QVERIFY(PlantLink(system, std::string(ResultsPath)));
    else
        WriteBytes(std::string(ResultsPath), "5 fps - C (1P 1C/1T) old\r\n");

    PromoteResultsTable();

    // Writing through a linked table would show up here. Reading through a linked update would
    // show up below, as this text in the table.
    QCOMPARE(ReadBytes(system), std::string("a file of the system\n"));
    QVERIFY(!IsLink(std::string(ResultsPath)));
    QCOMPARE(Q(ReadBytes(std::string(ResultsPath))), resultsAfter);
    // True means that the refused link is still in place, neither copied from nor removed.
    QCOMPARE(IsLink(std::string(ResultsUpdatePath)), updateLeft);
}

void TestResultFiles::programFolderTarget()
{
    TempFolder folder;
    OverrideProgramFolder(folder.path());
    const std::string target = ProgramFolderTarget(ResultsUpdatePath);
    // The override outlives this function, so it is set back before the comparison: a failing
    // QCOMPARE returns at once and would skip anything after it.
    OverrideProgramFolder("");
    QCOMPARE(Q(target), Q(folder.path() + PathSeparator() + std::string(ResultsUpdatePath)));
}

// Supplies a main without an application object, which is enough as no test here needs an event
// loop. The moc file is included below because the Q_OBJECT class is defined in a .cpp file.
QTEST_APPLESS_MAIN(TestResultFiles)
#include "TestResultFiles.moc"
