// Checking reports: reports saved by real runs of tachyra-cli check out as
// intact; a change of any byte that the code covers (the machine label, the
// capability list, the version line, the "encoded" line) makes them edited,
// naming the line; a change anywhere else keeps them intact. Files that are
// no report, damaged codes, very large files and bytes above 127 get a clear
// verdict; and the tachyra-verify program itself.
#include "common/Settings.h"
#include "report/ReportCheck.h"
#include "report/VerificationCode.h"
#include "results/ReportFileCheck.h"
#include "ui/LogView.h"

#include "support/CliProgramFolder.h"
#include "support/ScopedEnvironment.h"

#include <QtTest>

#include <filesystem>
#include <fstream>
#include <random>

namespace fs = std::filesystem;
using namespace tachyra;
using namespace tachyra::test;

// Runs tachyra-cli once in initTestCase, keeps its report in base_, and lets later tests cut,
// change and extend copies of it. Check passes bytes straight to CheckReport, while the program
// tests start tachyra-verify on files in a folder of their own and read its output and exit code.
// CoveredBytes works out, apart from CheckReport, which bytes the code covers, and
// reportsOfRealRuns changes byte after byte and compares the verdict with that map. The _data
// slots hold the rows for the slots of the same name.
Q_DECLARE_METATYPE(tachyra::ReportVerdict)

namespace {

// It starts with the line break, so it matches just at the start of a line. It is 21 bytes long: 2
// for CR LF and 19 for the prefix, which is where the + 2 and the 19 further down come from.
const QByteArray CodeMarker = "\r\nVerification Code: ";

// A display line of the report: where it starts and how long it is.
struct DisplayLine {
    // Counted from the start of the whole report, not of its hard line, so that CoveredBytes can
    // turn a display line into byte positions.
    qsizetype start;
    qsizetype length;
    QByteArray text;
};

// The report's display lines in front of its verification line, by the log
// view's wrap rule.
QList<DisplayLine> DisplayLines(const QByteArray& report)
{
    // The last marker counts, and + 2 steps over its CR LF to the first byte of the verification
    // line. The report must hold a marker.
    const qsizetype end = report.lastIndexOf(CodeMarker) + 2;
    QList<DisplayLine> lines;
    qsizetype start = 0;
    while (start < end) {
        qsizetype lineEnd = report.indexOf("\r\n", start);
        if (lineEnd < 0 || lineEnd > end)
            lineEnd = end;
        const std::string hard = report.mid(start, lineEnd - start).toStdString();
        // WrapLine gives offsets within the hard line; adding start makes them positions in the
        // report. A long hard line yields several display lines, which are counted one by one when
        // the third or the last is wanted.
        for (const auto& [offset, length] : WrapLine(hard, LogView::WrapWidth)) {
            const qsizetype at = start + static_cast<qsizetype>(offset);
            lines << DisplayLine{at, static_cast<qsizetype>(length), report.mid(at, static_cast<qsizetype>(length))};
        }
        start = lineEnd + 2;
    }
    return lines;
}

// The bytes the verification code covers, each with the name of its line.
QMap<qsizetype, QString> CoveredBytes(const QByteArray& report)
{
    QMap<qsizetype, QString> covered;
    // Marks from up to, but not including, to; an empty range marks nothing. A byte marked twice
    // keeps the later name.
    const auto cover = [&](qsizetype from, qsizetype to, const QString& part) {
        for (qsizetype i = from; i < to; ++i)
            covered.insert(i, part);
    };
    const QList<DisplayLine> lines = DisplayLines(report);
    cover(0, report.indexOf("\r\n"), "machine label");
    if (lines.size() > 2)
        cover(lines[2].start, lines[2].start + lines[2].length, "version line");
    // Searched from the end, because the last matching line is the one the scan takes.
    for (qsizetype i = lines.size() - 1; i >= 0; --i) {
        const qsizetype phrase = lines[i].text.indexOf("using cpu capabilities");
        if (phrase < 0)
            continue;
        // The phrase decides that the line counts; the two characters after it are skipped.
        cover(lines[i].start + phrase, lines[i].start + phrase + 22, "capability list");
        // 24 is the 22 characters of the phrase and the two skipped ones. If the line ends there,
        // the range is empty.
        cover(lines[i].start + phrase + 24, lines[i].start + lines[i].length, "capability list");
        break;
    }
    for (qsizetype i = lines.size() - 1; i >= 0; --i) {
        if (lines[i].text.contains("encoded")) {
            cover(lines[i].start, lines[i].start + lines[i].length, "\"encoded\" line");
            break;
        }
    }
    return covered;
}

// Another byte, which makes no line break, no blank and none of the words the scan looks for.
char Changed(char c) { return c == 'x' ? 'y' : 'x'; }

// The key is the one the runs make their codes with, so an untouched report comes out intact. The
// conversion goes by length and keeps NUL bytes.
ReportCheck Check(const QByteArray& bytes) { return CheckReport(bytes.toStdString(), VerificationKey); }

// Gives lines of 120 characters and CR LF, 122 bytes each, until size is reached, so the result
// can be up to 121 bytes longer. The fixed seed gives the same bytes on each run.
QByteArray Filler(std::size_t size, bool highBytes)
{
    std::mt19937 random(2026);
    QByteArray filler;
    filler.reserve(static_cast<qsizetype>(size));
    while (static_cast<std::size_t>(filler.size()) < size) {
        QByteArray line;
        for (int i = 0; i < 120; ++i) {
            // Each ninth character is a blank, which gives the wrap rule places to break. The
            // others are a-z or, with highBytes, 128 to 255.
            const unsigned value = highBytes ? 128 + random() % 128 : 'a' + random() % 26;
            line += static_cast<char>(i % 9 == 8 ? ' ' : value);
        }
        filler += line + "\r\n";
    }
    return filler;
}

QByteArray RandomBytes(std::size_t size)
{
    std::mt19937 random(7);
    QByteArray bytes(static_cast<qsizetype>(size), '\0');
    for (char& c : bytes)
        c = static_cast<char>(random() % 256);
    return bytes;
}

} // namespace

class TestReportCheck : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void reportsOfRealRuns_data();
    void reportsOfRealRuns();
    void reportOfTheStockEncoder();
    void verdicts_data();
    void verdicts();
    void verdictTexts_data();
    void verdictTexts();
    void intactCheckHandsOnItsLines();
    void verificationLine_data();
    void verificationLine();
    void frameCountProblem_data();
    void frameCountProblem();
    void verifyProgram();
    void verifyCallsAPartialEncodeUnfit();
    void verifyReadsRegularFilesOnly();
    void verifyCapsTheSize();
    void verifyEscapesNames();
    void verifyCommandLine_data();
    void verifyCommandLine();

private:
    QByteArray base_; // the report of a run with the fake encoder's defaults
};

// QtTest calls this before the other tests and skips them if it fails, so they can rely on base_
// holding a report with a verification line.
void TestReportCheck::initTestCase()
{
    CliProgramFolder cli;
    QVERIFY2(cli.ready(), "tachyra-cli and tachyra-verify have not been built");
    const ProgramOutcome outcome = cli.run("tachyra-cli", {});
    QVERIFY2(outcome.exitCode == 0, outcome.err.constData());
    QVERIFY(!cli.reportPath().empty());
    base_ = QByteArray::fromStdString(ReadBytes(cli.reportPath()));
    QVERIFY(base_.contains(CodeMarker));
}

void TestReportCheck::reportsOfRealRuns_data()
{
    QTest::addColumn<QStringList>("environment");
    QTest::newRow("fake encoder") << QStringList{};
    QTest::newRow("lines ended by CR LF") << QStringList{"FAKE_X264_CRLF=1"};
    // The list runs past the view's width: only its first display line counts.
    QTest::newRow("long capability list")
        << QStringList{"FAKE_X264_CAPS=MMX2 SSE2Fast SSSE3 SSE4.2 AVX FMA3 BMI2 AVX2 AVX512F AVX512DQ AVX512CD "
                       "AVX512BW AVX512VL AVX512VNNI AVX512BF16 AMX-TILE AMX-INT8"};
    // The three letters become two bytes each in UTF-8, so the capability list holds six bytes
    // above 127.
    QTest::newRow("bytes above 127") << QStringList{QString::fromUtf8("FAKE_X264_CAPS=MMX2 \u00c4\u00d6 SSE\u00ff")};
    QTest::newRow("the real encoder's output")
        << QStringList{"FAKE_X264_REPLAY=" TACHYRA_TEST_DATA "/x264/encode-stdout-stderr.bin"};
}

void TestReportCheck::reportsOfRealRuns()
{
    QFETCH(QStringList, environment);
    CliProgramFolder cli;
    QVERIFY2(cli.ready(), "tachyra-cli and tachyra-verify have not been built");
    const ProgramOutcome run = cli.run("tachyra-cli", {}, environment);
    QVERIFY2(run.exitCode == 0, run.err.constData());
    const std::string path = cli.reportPath();
    QVERIFY(!path.empty());

    const ProgramOutcome verify = cli.run("tachyra-verify", {QString::fromStdString(path)});
    QCOMPARE(verify.out, QByteArray::fromStdString(path) + ": intact\n");
    QCOMPARE(verify.exitCode, 0);

    const QByteArray report = QByteArray::fromStdString(ReadBytes(path));
    QCOMPARE(Check(report).verdict, ReportVerdict::Intact);
    const QMap<qsizetype, QString> covered = CoveredBytes(report);
    // All four parts must be present; a report without one of them would leave the loop below with
    // nothing to test for it.
    QCOMPARE(QSet<QString>(covered.begin(), covered.end()).size(), 4);
    // Makes sure the row does what its name says: such a byte must lie in covered text, not just
    // somewhere in the report. The tag is compared as a QByteArray, by content and not by address.
    if (QTest::currentDataTag() == QByteArray("bytes above 127"))
        QVERIFY(std::any_of(covered.keyBegin(), covered.keyEnd(), [&](qsizetype i) { return report[i] < 0; }));

    // Every byte in front of the verification line, and every byte of the code.
    const qsizetype codeLine = report.lastIndexOf(CodeMarker) + 2;
    for (qsizetype i = 0; i < report.size(); ++i) {
        const char c = report.at(i);
        const bool inCode = i >= codeLine + 19 && c != '\r' && c != '\n';
        if (!inCode && !covered.contains(i) && (i >= codeLine || c == '\r' || c == '\n'))
            continue; // line breaks and the prefix of the verification line make the structure
        QByteArray changed = report;
        // In the code this puts an 'x', which is not among the characters a code may have; in
        // covered text it makes the code no longer match.
        changed[i] = Changed(c);
        const ReportCheck check = Check(changed);
        const QByteArray where =
            "byte " + QByteArray::number(i) + " '" + QByteArray(1, c) + "': " + QByteArray::fromStdString(check.reason);
        if (inCode) {
            QVERIFY2(check.verdict == ReportVerdict::Edited, where.constData());
        } else if (covered.contains(i)) {
            QVERIFY2(check.verdict == ReportVerdict::Edited, where.constData());
            QVERIFY2(check.reason.find(covered.value(i).toStdString()) != std::string::npos, where.constData());
        } else {
            // Bytes outside the covered parts, such as other lines of the encoder or the rest of a
            // wrapped line, do not enter the code.
            QVERIFY2(check.verdict == ReportVerdict::Intact, where.constData());
        }
    }
}

void TestReportCheck::reportOfTheStockEncoder()
{
    if (!StockEncoderInstalled())
        QSKIP("the stock x264 encoder and ffmpeg are not both installed");

    CliProgramFolder cli;
    QVERIFY2(cli.ready(), "tachyra-cli and tachyra-verify have not been built");
    // The real adapter in front of the stock encoder, and a clip of three small frames.
    cli.useStockEncoder();
    QCOMPARE(cli.makeClip(3, "320x180"), 0);

    const ProgramOutcome run = cli.run("tachyra-cli", {});
    QVERIFY2(run.exitCode == 0, run.err.constData());
    const std::string path = cli.reportPath();
    QVERIFY(!path.empty());
    const ProgramOutcome verify = cli.run("tachyra-verify", {QString::fromStdString(path)});
    QCOMPARE(verify.out, QByteArray::fromStdString(path) + ": intact\n");
    QCOMPARE(verify.exitCode, 0);

    // Its "encoded" line changed by one digit.
    QByteArray report = QByteArray::fromStdString(ReadBytes(path));
    const qsizetype fps = report.indexOf(" fps,", report.lastIndexOf("encoded"));
    QVERIFY(fps > 0);
    // The last digit of the rate, as in 23.87 to 23.81. A '1' becomes '2', so the byte really
    // changes and the line still looks like one the encoder wrote.
    report[fps - 1] = report[fps - 1] == '1' ? '2' : '1';
    const ReportCheck check = Check(report);
    QCOMPARE(check.verdict, ReportVerdict::Edited);
    QVERIFY2(check.reason.find("\"encoded\" line") != std::string::npos, check.reason.c_str());
}

void TestReportCheck::verdicts_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<ReportVerdict>("verdict");
    QTest::addColumn<QString>("reason"); // a part of the reason

    const qsizetype codeAt = base_.lastIndexOf(CodeMarker) + CodeMarker.size();
    const QByteArray head = base_.left(codeAt);
    // trimmed() takes off the final CR LF, which then forms tail: head + code + tail is base_
    // again, and the rows swap one of the three.
    const QByteArray code = base_.mid(codeAt).trimmed();
    const QByteArray tail = base_.mid(codeAt + code.size());
    // The start of the line below the version line. Text put in here leaves the first three
    // display lines in place and stays in front of the encoder's later lines, so the last matching
    // lines remain the same.
    const qsizetype afterVersion = base_.indexOf("\r\n", base_.indexOf("x264 0.164")) + 2;

    QTest::newRow("empty file") << QByteArray() << ReportVerdict::NoReport << "empty";
    QTest::newRow("no verification line")
        << QByteArray("label\r\n \r\nx264 0.164\r\n") << ReportVerdict::NoReport << "no \"Verification Code: \" line";
    // replace() changes the array it is called on, so it works on a copy. The marker with its CR
    // LF is gone, yet the verdict has to be edited and not "no report".
    QTest::newRow("line ends made LF") << QByteArray(base_).replace("\r\n", "\n") << ReportVerdict::Edited << "line ends";
    QTest::newRow("no code") << head + tail << ReportVerdict::Edited << "holds no code";
    QTest::newRow("lower-case code") << head + code.toLower() + tail << ReportVerdict::Edited << "other than 0-9";
    QTest::newRow("blank after the code") << head + code + " " + tail << ReportVerdict::Edited << "other than 0-9";
    QTest::newRow("odd length") << head + code.chopped(1) + tail << ReportVerdict::Edited << "which no code has";
    // Two characters less keep the length even, so the check gets as far as the sum of the pairs.
    QTest::newRow("one pair short") << head + code.chopped(2) + tail << ReportVerdict::Edited << "does not add up";
    // This short code passes the checks of its characters, length and sum, so the verdict comes
    // from comparing it with the text, and the label is named as differing.
    QTest::newRow("pairs without their sum") << head + "0000" + tail << ReportVerdict::Edited << "machine label";

    // Cutting the 19 characters of the prefix from head leaves the text up to the verification
    // line, the same part that intactCheckHandsOnItsLines reads.
    const ReportLines lines = ReadReportLines(head.left(head.size() - 19).toStdString());
    const std::string input = VerificationInput(lines.label, lines.scan);
    QTest::newRow("another key") << head + QByteArray::fromStdString(MakeVerificationCode(input, "another key 1234")) + tail
                                 << ReportVerdict::Edited << "another key";
    // The log view held only the label and a blank line when the run scanned
    // it: its version line was empty, not the blank line added after the scan.
    QTest::newRow("a run that got no output from the encoder")
        << "label\r\n \r\n \r\nVerification Code: " +
               QByteArray::fromStdString(MakeVerificationCode("label ;;", VerificationKey)) + "\r\n"
        << ReportVerdict::Intact << "";
    // A report ends with its verification line: nothing may be added below it.
    QTest::newRow("text after the verification line") << base_ + "added later\r\n"
                                                      << ReportVerdict::Edited << "lines follow";
    // The added lines look like a newer and better result. They stand below the verification line,
    // outside the text that is scanned, so the check refuses the file for having them at all.
    QTest::newRow("a summary and a result added below")
        << base_ + "encoded 100 frames, 999.00 fps\r\n999 fps - " + base_.left(base_.indexOf("\r\n")) + "\r\n"
        << ReportVerdict::Edited << "lines follow";
    QTest::newRow("an empty line added below") << base_ + "\r\n" << ReportVerdict::Edited << "lines follow";
    QTest::newRow("a bare LF added below") << base_ + "\n" << ReportVerdict::Edited << "lines follow";
    // One CR LF after the code is allowed but not required.
    QTest::newRow("no final line break") << base_.chopped(2) << ReportVerdict::Intact << "";
    // The lines between two code blocks would pass unchecked.
    const QByteArray codeBlock = base_.mid(base_.lastIndexOf(CodeMarker) - 3);
    // codeBlock begins with the break in front of the blank line above the code. base_ already
    // ends with a break, so mid(2) drops that one.
    QTest::newRow("the code block added again") << base_ + codeBlock.mid(2) << ReportVerdict::Edited << "more than one";
    QTest::newRow("a line and the code block added")
        << base_ + "encoded 100 frames, 999.00 fps\r\n" + codeBlock.mid(2) << ReportVerdict::Edited << "more than one";
    QTest::newRow("a verification line in the middle")
        << base_.left(afterVersion) + "Verification Code: 0000\r\n" + base_.mid(afterVersion) << ReportVerdict::Edited
        << "more than one";
    // 6 << 20 is 6 MiB, far above MostReportFileBytes. CheckReport takes it all the same; the cap
    // applies where tachyra-verify reads a file.
    QTest::newRow("several megabytes of other lines")
        << base_.left(afterVersion) + Filler(6 << 20, false) + base_.mid(afterVersion) << ReportVerdict::Intact << "";
    QTest::newRow("several megabytes with bytes above 127")
        << base_.left(afterVersion) + Filler(6 << 20, true) + base_.mid(afterVersion) << ReportVerdict::Intact << "";
    // The length is given because the array would otherwise end at the NUL.
    QTest::newRow("NUL bytes in another line")
        << base_.left(afterVersion) + QByteArray("a\0b\r\n", 5) + base_.mid(afterVersion) << ReportVerdict::Intact << "";
    QTest::newRow("several megabytes of anything") << RandomBytes(5 << 20) << ReportVerdict::NoReport << "no";
    // The code is well formed but does not fit the bytes. With a verification line present the
    // file counts as an edited report, unlike the row above.
    QTest::newRow("several megabytes of anything with a code")
        << RandomBytes(5 << 20) + "\r\nVerification Code: 00FF05FA" << ReportVerdict::Edited << "differs";
    QTest::newRow("only a verification line")
        << QByteArray("Verification Code: 0000") << ReportVerdict::Edited << "differs";
}

void TestReportCheck::verdicts()
{
    QFETCH(QByteArray, bytes);
    QFETCH(ReportVerdict, verdict);
    QFETCH(QString, reason);
    const ReportCheck check = Check(bytes);
    QCOMPARE(check.verdict, verdict);
    // An empty expected reason is contained in any text, so for the intact rows it is the next
    // line that checks the reason.
    QVERIFY2(QString::fromStdString(check.reason).contains(reason), check.reason.c_str());
    QCOMPARE(check.reason.empty(), verdict == ReportVerdict::Intact);
}

void TestReportCheck::verdictTexts_data()
{
    QTest::addColumn<ReportVerdict>("verdict");
    QTest::addColumn<QString>("text"); // as tachyra-verify and the results server say it
    QTest::newRow("intact") << ReportVerdict::Intact << "intact";
    QTest::newRow("edited") << ReportVerdict::Edited << "edited";
    QTest::newRow("no report") << ReportVerdict::NoReport << "no report";
    QTest::newRow("unreadable") << ReportVerdict::Unreadable << "cannot read";
    QTest::newRow("unfit") << ReportVerdict::Unfit << "unfit";
}

void TestReportCheck::verdictTexts()
{
    QFETCH(ReportVerdict, verdict);
    QFETCH(QString, text);
    QCOMPARE(QString::fromStdString(ReportVerdictText(verdict)), text);
}

void TestReportCheck::intactCheckHandsOnItsLines()
{
    // What the run's own reading of the covered text gives: the check hands
    // the same on, so that whoever takes the report further reads it no more.
    const std::string report = base_.toStdString();
    // The view points into report, which therefore has to be a named string that lives through the
    // call.
    const ReportLines read = ReadReportLines(std::string_view(report).substr(0, FindVerificationLine(report).start));
    const ReportCheck check = Check(base_);
    QCOMPARE(check.verdict, ReportVerdict::Intact);
    QVERIFY(!read.label.empty());
    QVERIFY(!read.scan.encodedLine.empty());
    QCOMPARE(check.lines.label, read.label);
    QCOMPARE(check.lines.scan.versionLine, read.scan.versionLine);
    QCOMPARE(check.lines.scan.encodedLine, read.scan.encodedLine);
    QCOMPARE(check.lines.scan.fpsText, read.scan.fpsText);
    QCOMPARE(check.lines.scan.capabilities, read.scan.capabilities);
    QCOMPARE(check.lines.scan.abortedLine, read.scan.abortedLine);

    // An edited report hands on nothing to take further.
    QByteArray edited = base_;
    edited[0] = Changed(edited[0]);
    const ReportCheck refused = Check(edited);
    QCOMPARE(refused.verdict, ReportVerdict::Edited);
    QVERIFY(refused.lines.label.empty());
    QVERIFY(refused.lines.scan.encodedLine.empty());
}

void TestReportCheck::verificationLine_data()
{
    QTest::addColumn<QByteArray>("report");
    QTest::addColumn<bool>("found");
    QTest::addColumn<int>("start");
    QTest::addColumn<QByteArray>("code");
    QTest::addColumn<bool>("last"); // nothing but one CR LF follows it

    QTest::newRow("last line") << QByteArray("a\r\n \r\nVerification Code: 0AB1\r\n") << true << 6 << QByteArray("0AB1")
                               << true;
    QTest::newRow("without a final break")
        << QByteArray("a\r\nVerification Code: 12") << true << 3 << QByteArray("12") << true;
    // 3 bytes for the first line and 22 for the first verification line (19 + 1 + 2) put the
    // second at 25.
    QTest::newRow("the last of two") << QByteArray("a\r\nVerification Code: 1\r\nVerification Code: 2\r\n") << true
                                     << 25 << QByteArray("2") << true;
    // At the start of the file no CR LF is needed in front. The line is found although text
    // follows, and last tells the caller about it.
    QTest::newRow("first line") << QByteArray("Verification Code: 77\r\nx") << true << 0 << QByteArray("77") << false;
    QTest::newRow("two line breaks after it")
        << QByteArray("a\r\nVerification Code: 12\r\n\r\n") << true << 3 << QByteArray("12") << false;
    // A line ends at CR LF, so a lone LF does not end the code here, nor does it start a new line
    // in the next row.
    QTest::newRow("a bare LF stays in the line")
        << QByteArray("a\r\nVerification Code: 1\n2\r\n") << true << 3 << QByteArray("1\n2") << true;
    QTest::newRow("after a bare LF") << QByteArray("a\nVerification Code: 1") << false << 0 << QByteArray() << false;
    QTest::newRow("none") << QByteArray("a\r\nb\r\n") << false << 0 << QByteArray() << false;
}

void TestReportCheck::verificationLine()
{
    QFETCH(QByteArray, report);
    QFETCH(bool, found);
    QFETCH(int, start);
    QFETCH(QByteArray, code);
    QFETCH(bool, last);
    const VerificationLine line = FindVerificationLine(report.toStdString());
    QCOMPARE(line.found, found);
    QCOMPARE(static_cast<int>(line.start), start);
    QCOMPARE(QByteArray::fromStdString(line.code), code);
    QCOMPARE(line.last, last);
}

void TestReportCheck::frameCountProblem_data()
{
    QTest::addColumn<QByteArray>("testReference"); // TACHYRA_TEST_CLIP_REFERENCE; "" for none
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QByteArray>("problem"); // "" for the whole clip
    const QByteArray none;
    const QByteArray noCount = "its \"encoded\" line holds no frame count as the encoder writes one";
    const QByteArray counts = "its \"encoded\" line counts ";
    const QByteArray ofTheClip = " frames, and the reference clip has 500: a result is the frame rate of the whole clip";
    const QByteArray rest = " frames, 61.70 fps, 30871.42 kb/s";
    QTest::newRow("the clip's 500") << none << "encoded 500" + rest << QByteArray();
    // The log view keeps the blank line in front of it inside the line.
    QTest::newRow("after the blank line") << none << "\nencoded 500" + rest << QByteArray();
    QTest::newRow("stopped early") << none << "encoded 300" + rest << counts + "300" + ofTheClip;
    QTest::newRow("none") << none << "encoded 0" + rest << counts + "0" + ofTheClip;
    QTest::newRow("one more") << none << "encoded 501" + rest << counts + "501" + ofTheClip;
    QTest::newRow("the tests' count without their reference")
        << none << "encoded 100" + rest << counts + "100" + ofTheClip;
    QTest::newRow("negative") << none << "encoded -5" + rest << noCount;
    // The encoder writes plain digits. A sign or a leading zero is refused even where the number
    // itself would be 500.
    QTest::newRow("leading zero") << none << "encoded 0500" + rest << noCount;
    QTest::newRow("plus sign") << none << "encoded +500" + rest << noCount;
    // 20 digits do not fit in 64 bits (the largest value is 18446744073709551615), so the number
    // must be refused and not wrap round to a count.
    QTest::newRow("20 digits") << none << "encoded 99999999999999999999" + rest << noCount;
    QTest::newRow("no number") << none << QByteArray("encoded frames, 61.70 fps") << noCount;
    QTest::newRow("no line") << none << QByteArray() << noCount;
    QTest::newRow("text in front") << none << "x264 encoded 500" + rest << noCount;
    const QByteArray tests = "0:e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";
    // The part after the last colon is a frame count that is accepted in addition: with :100 both
    // 100 and 500 pass, and 30 does not.
    QTest::newRow("the test reference's count") << tests + ":100"
                                                << "encoded 100" + rest << QByteArray();
    QTest::newRow("the reference clip's beside it") << tests + ":100"
                                                    << "encoded 500" + rest << QByteArray();
    QTest::newRow("another beside the test reference") << tests + ":100"
                                                       << "encoded 30" + rest << counts + "30" + ofTheClip;
    // With a reference but no count there is nothing to hold the 30 frames against, so the line
    // passes.
    QTest::newRow("a test reference without a count") << tests << "encoded 30" + rest << QByteArray();
}

// What an "encoded" line's frame count says about a report, for the results
// server and tachyra-verify alike.
void TestReportCheck::frameCountProblem()
{
    QFETCH(QByteArray, testReference);
    QFETCH(QByteArray, line);
    QFETCH(QByteArray, problem);
    std::string found;
    {
        const ScopedEnvironment reference({"TACHYRA_TEST_CLIP_REFERENCE=" + testReference.toStdString()});
        found = FrameCountProblem(line.toStdString());
    }
    QVERIFY2(QByteArray::fromStdString(found).startsWith(problem), found.c_str());
    QCOMPARE(found.empty(), problem.isEmpty());
}

void TestReportCheck::verifyProgram()
{
    CliProgramFolder cli;
    QVERIFY2(cli.ready(), "tachyra-cli and tachyra-verify have not been built");
    WriteBytes(cli.folder.file("intact.txt"), base_.toStdString());
    QByteArray edited = base_;
    edited[2] = Changed(edited[2]); // in the machine label
    WriteBytes(cli.folder.file("edited.txt"), edited.toStdString());
    WriteBytes(cli.folder.file("empty.txt"), "");
    fs::create_directory(cli.folder.file("folder"));

    const ProgramOutcome all =
        cli.run("tachyra-verify", {"intact.txt", "edited.txt", "empty.txt", "missing.txt", "folder", "intact.txt"});
    // One file that is not intact makes the exit code 1, yet the files after it are still checked,
    // in the order given.
    QCOMPARE(all.exitCode, 1);
    const QList<QByteArray> lines = all.out.split('\n');
    QCOMPARE(lines.size(), 7);
    QCOMPARE(lines[0], QByteArray("intact.txt: intact"));
    QVERIFY2(lines[1].startsWith("edited.txt: edited (the machine label differs"), lines[1].constData());
    QCOMPARE(lines[2], QByteArray("empty.txt: no report (the file is empty)"));
    QVERIFY2(lines[3].startsWith("missing.txt: cannot read ("), lines[3].constData());
    QCOMPARE(lines[4], QByteArray("folder: cannot read (it is a folder)"));
    QCOMPARE(lines[5], QByteArray("intact.txt: intact"));
    // A file that cannot be read is a verdict on standard output; standard error stays empty.
    QVERIFY(all.err.isEmpty());

    // "--" ends the options and is not taken as a file name, so two lines come out.
    const ProgramOutcome intact = cli.run("tachyra-verify", {"intact.txt", "--", "intact.txt"});
    QCOMPARE(intact.exitCode, 0);
    QCOMPARE(intact.out, QByteArray("intact.txt: intact\nintact.txt: intact\n"));
}

// A report of 30 frames, from a run on a test reference without a frame
// count: intact, and yet of part of the clip, so tachyra-verify calls it unfit.
void TestReportCheck::verifyCallsAPartialEncodeUnfit()
{
    CliProgramFolder cli;
    QVERIFY2(cli.ready(), "tachyra-cli and tachyra-verify have not been built");
    cli.takeClipAsReference("");
    const ProgramOutcome run = cli.run("tachyra-cli", {}, {"FAKE_X264_FRAMES=3"});
    QVERIFY2(run.exitCode == 0, run.err.constData());
    const std::string path = cli.reportPath();
    QVERIFY(!path.empty());
    // The frame count does not matter to CheckReport: the bytes are as the run wrote them. It is
    // tachyra-verify that also looks at the count.
    QCOMPARE(Check(QByteArray::fromStdString(ReadBytes(path))).verdict, ReportVerdict::Intact);
    fs::rename(path, cli.folder.file("partial.txt"));
    WriteBytes(cli.folder.file("intact.txt"), base_.toStdString());

    const ProgramOutcome verify = cli.run("tachyra-verify", {"partial.txt", "intact.txt"}, {EmptyClipReference(100)});
    QCOMPARE(verify.exitCode, 1);
    QCOMPARE(verify.out, QByteArray("partial.txt: unfit (its \"encoded\" line counts 30 frames, and the reference clip "
                                    "has 500: a result is the frame rate of the whole clip, which an encode stopped "
                                    "early or one of other frames is not)\nintact.txt: intact\n"));
}

void TestReportCheck::verifyReadsRegularFilesOnly()
{
    CliProgramFolder cli;
    QVERIFY2(cli.ready(), "tachyra-cli and tachyra-verify have not been built");
    WriteBytes(cli.folder.file("intact.txt"), base_.toStdString());
    // The target is relative to the link's own folder. A link to a regular file is followed and
    // read.
    fs::create_symlink("intact.txt", cli.folder.file("link.txt"));
    // A FIFO that nobody writes to: opening it for reading would wait for ever.
    QCOMPARE(QProcess::execute("mkfifo", {QString::fromStdString(cli.folder.file("fifo.txt"))}), 0);

    // /dev/zero never ends, so reading it to the end would not come back either. The limit of
    // 20000 lets the test fail instead of hang.
    const ProgramOutcome outcome = cli.run("tachyra-verify", {"fifo.txt", "/dev/zero", "link.txt"}, {}, 20000);
    QVERIFY2(outcome.ended, "tachyra-verify waited on a file that is no regular file");
    QCOMPARE(outcome.exitCode, 1);
    QCOMPARE(outcome.out, QByteArray("fifo.txt: cannot read (it is not a regular file)\n"
                                     "/dev/zero: cannot read (it is not a regular file)\n"
                                     "link.txt: intact\n"));
}

// A file far larger than any report is not read whole: it cannot be read.
void TestReportCheck::verifyCapsTheSize()
{
    CliProgramFolder cli;
    QVERIFY2(cli.ready(), "tachyra-cli and tachyra-verify have not been built");
    const qsizetype afterVersion = base_.indexOf("\r\n", base_.indexOf("x264 0.164")) + 2;
    // One line of letters fills the file up to the cap: the 2 is its CR LF, so the size is
    // base_.size() + (cap - base_.size() - 2) + 2.
    const QByteArray atCap = base_.left(afterVersion) +
                             QByteArray(static_cast<qsizetype>(MostReportFileBytes) - base_.size() - 2, 'a') + "\r\n" +
                             base_.mid(afterVersion);
    QCOMPARE(static_cast<std::uint64_t>(atCap.size()), MostReportFileBytes);
    WriteBytes(cli.folder.file("at-cap.txt"), atCap.toStdString());
    // One byte more than the cap, which shows that the cap itself is still allowed.
    WriteBytes(cli.folder.file("over-cap.txt"), (atCap.left(afterVersion) + "b" + atCap.mid(afterVersion)).toStdString());
    // Sparse: gigabytes that take no room on the disk.
    {
        std::ofstream huge(cli.folder.file("huge.txt"), std::ios::binary);
        // The cast keeps 3 << 30 (3221225472) from overflowing a 32-bit int. The report is written
        // behind the gap, and the file is closed at the end of the block, before the program reads
        // it.
        huge.seekp(std::streamoff(3) << 30);
        huge << base_.toStdString();
    }

    const ProgramOutcome outcome = cli.run("tachyra-verify", {"at-cap.txt", "over-cap.txt", "huge.txt"}, {}, 20000);
    QVERIFY(outcome.ended);
    QCOMPARE(outcome.exitCode, 1);
    QCOMPARE(outcome.out, QByteArray("at-cap.txt: intact\n"
                                     "over-cap.txt: cannot read (it is larger than 1048576 bytes)\n"
                                     "huge.txt: cannot read (it is larger than 1048576 bytes)\n"));
    const ProgramOutcome help = cli.run("tachyra-verify", {"--help"});
    // The help text must agree with MostReportFileBytes, 1048576 bytes.
    QVERIFY2(help.out.contains("1 MiB"), help.out.constData());
}

// A crafted name could otherwise rewrite the line on a terminal.
void TestReportCheck::verifyEscapesNames()
{
    CliProgramFolder cli;
    QVERIFY2(cli.ready(), "tachyra-cli and tachyra-verify have not been built");
    QByteArray edited = base_;
    edited[2] = Changed(edited[2]);
    // Holds an escape, a carriage return, a lone 0x9B that is no UTF-8, the same control character
    // in UTF-8 (C2 9B), a backslash and a plain "ä".
    const std::string name = "r\x1b[2K\rfine.txt: intact\x1b[8m\x9b\xc2\x9b\\ \xc3\xa4.txt";
    WriteBytes(cli.folder.file(name), edited.toStdString());
    // The name byte for byte, bytes that are no UTF-8 included: through the shell's glob.
    cli.wrapper = QStringList{"/bin/sh", "-c", "exec \"$0\" r*.txt"};
    // No arguments are given here: the shell gets the program as $0 and fills in the name by its
    // pattern.
    const ProgramOutcome outcome = cli.run("tachyra-verify", {});
    QCOMPARE(outcome.exitCode, 1);
    // Control characters come out as \x and two hex digits. The backslash is doubled, so an escape
    // cannot be confused with a name that holds the same characters, and the printable letter
    // stays as it is.
    QVERIFY2(outcome.out.startsWith("r\\x1B[2K\\x0Dfine.txt: intact\\x1B[8m\\x9B\\xC2\\x9B\\\\ \xc3\xa4.txt: edited ("),
             outcome.out.constData());
    // The final line break is left out, as it is the one control character allowed. The cast is
    // needed because bytes of UTF-8 text would be negative in a signed char.
    for (const char c : outcome.out.chopped(1))
        QVERIFY2(static_cast<unsigned char>(c) >= 0x20 && c != 0x7F, outcome.out.constData());
}

void TestReportCheck::verifyCommandLine_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::newRow("help") << QStringList{"--help"} << 0;
    QTest::newRow("no file") << QStringList{} << 2;
    QTest::newRow("unknown option") << QStringList{"--quiet", "a.txt"} << 2;
    // --help stands alone: with a file beside it the call is refused.
    QTest::newRow("help and a file") << QStringList{"--help", "a.txt"} << 2;
}

void TestReportCheck::verifyCommandLine()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    CliProgramFolder cli;
    QVERIFY2(cli.ready(), "tachyra-cli and tachyra-verify have not been built");
    const ProgramOutcome outcome = cli.run("tachyra-verify", arguments);
    QCOMPARE(outcome.exitCode, exitCode);
    // Help goes to standard output. A call that is refused writes nothing there and exits with 2,
    // which keeps it apart from the 1 for a file that is not intact.
    if (exitCode == 0) {
        QVERIFY(outcome.out.startsWith("Usage: tachyra-verify"));
    } else {
        QVERIFY(outcome.out.isEmpty());
        QVERIFY(outcome.err.startsWith("tachyra-verify: "));
    }
}

QTEST_GUILESS_MAIN(TestReportCheck)
#include "TestReportCheck.moc"
