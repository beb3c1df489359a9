// Folding encoder output into the log view: which line each piece replaces or
// follows, as the encoder's progress display depends on it.
#include "bench/FoldPiece.h"
#include "ui/LogView.h"

#include "support/LogLines.h"

#include <QtTest>

using namespace tachyra;
using namespace tachyra::test;

namespace {

// An ordinary line: it holds neither the progress words nor "indexing", so in the fold rows no
// piece may replace it.
const QByteArray L = "version line";
const QByteArray A = "x264 [info]: using SAR=1/1";
// P1 and P2 each hold %, frames, fps, kb/s and eta, which is what makes a line progress. Their
// trailing spaces are part of the expected lines, so folding must not trim them.
const QByteArray P1 = "[10.0%] 10/100 frames, 3.21 fps, 12000.00 kb/s, eta 0:00:28  ";
const QByteArray P2 = "[20.0%] 20/100 frames, 6.42 fps, 11800.00 kb/s, eta 0:00:12  ";
// Blank but not empty. The spaces must reach the log unchanged, and a last line like this is not
// replaced by the next piece.
const QByteArray S = "                                                                               ";
// The LF belongs to the piece and stays in it. The text has frames, fps and kb/s but neither % nor
// eta, so it does not count as progress.
const QByteArray E = "\nencoded 100 frames, 23.87 fps, 11164.26 kb/s";
// It has a percentage but none of the other progress words, so it is replaced for a rule of its
// own: the lower-case word "indexing".
const QByteArray Indexing = "[info]: indexing input file [14.9%] ";

// A text line wider than the view: two display lines, the second one a progress text.
const QByteArray LongHead = QByteArray("x264 [info]: ") + QByteArray(76, 'w') + " "; // 90 characters
// It holds all five progress words, so once wrapped onto its own display line it is replaceable,
// while LongHead above it has to stay.
const QByteArray LongTail = "12% 12/100 frames 1 fps 9 kb/s eta 9";

} // namespace

// Qt Test runs each slot ending in _data first and then calls the slot of the same name once for
// each row, so the names of a pair must stay matched.
class TestFoldPiece : public QObject {
    Q_OBJECT

private slots:
    void isProgressLine_data();
    void isProgressLine();
    void fold_data();
    void fold();
};

// A line is progress when it holds all of %, frames, fps, kb/s and eta. The negative rows start
// from realistic lines and show that four of the five are not enough.
void TestFoldPiece::isProgressLine_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<bool>("progress");

    QTest::newRow("encoder progress") << P1 << true;
    // The words alone decide; neither their order nor any numbers between them matter.
    QTest::newRow("any order") << QByteArray("eta kb/s fps frames %") << true;
    // The match is by plain substring: "eta" is found inside "beta", and "fps" between two other
    // letters.
    QTest::newRow("inside words") << QByteArray("beta%framesXfpsYkb/s") << true;
    QTest::newRow("no kb/s") << QByteArray("[10.0%] 10/100 frames, 3.21 fps, eta 0:00:28") << false;
    QTest::newRow("no eta") << QByteArray("[10.0%] 10/100 frames, 3.21 fps, 12000.00 kb/s") << false;
    QTest::newRow("no %") << QByteArray("10/100 frames, 3.21 fps, 12000.00 kb/s, eta 0:00:28") << false;
    // The other four words are there, so this row fails on letter case alone.
    QTest::newRow("upper case FPS") << QByteArray("[10.0%] 10/100 frames, 3.21 FPS, 12000.00 kb/s, eta 1") << false;
    // Were the summary taken for progress, the next piece would overwrite it.
    QTest::newRow("summary") << E << false;
    QTest::newRow("empty") << QByteArray() << false;
}

void TestFoldPiece::isProgressLine()
{
    QFETCH(QByteArray, line);
    QFETCH(bool, progress);
    QCOMPARE(IsProgressLine(line.toStdString()), progress);
}

// Each row lists the whole log expected at the end, so a line too many, one missing or one
// replaced by mistake all fail the comparison.
void TestFoldPiece::fold_data()
{
    QTest::addColumn<QList<QByteArray>>("initial"); // lines added before the pieces
    QTest::addColumn<QList<QByteArray>>("pieces");
    QTest::addColumn<QList<QByteArray>>("lines"); // display lines afterwards

    // The worked example, one step at a time.
    QTest::newRow("example A") << QList<QByteArray>{L} << QList<QByteArray>{A} << QList<QByteArray>{L, A};
    QTest::newRow("example P1") << QList<QByteArray>{L} << QList<QByteArray>{A, P1} << QList<QByteArray>{L, A, P1};
    QTest::newRow("example P2") << QList<QByteArray>{L} << QList<QByteArray>{A, P1, P2} << QList<QByteArray>{L, A, P2};
    // The line already in the log decides, not the piece: the blank S takes the place of P2
    // because P2 is progress.
    QTest::newRow("example S") << QList<QByteArray>{L} << QList<QByteArray>{A, P1, P2, S} << QList<QByteArray>{L, A, S};
    // S is no progress line, so E goes below it instead of replacing it, and an added "encoded"
    // piece brings a line of one space after it.
    QTest::newRow("example E") << QList<QByteArray>{L} << QList<QByteArray>{A, P1, P2, S, E}
                               << QList<QByteArray>{L, A, S, E, " "};

    // With no last line to judge, the first piece can only be added.
    QTest::newRow("empty log: first piece added") << QList<QByteArray>{} << QList<QByteArray>{A} << QList<QByteArray>{A};
    QTest::newRow("empty log: first progress added")
        << QList<QByteArray>{} << QList<QByteArray>{P1} << QList<QByteArray>{P1};
    // An empty piece is not skipped: it takes a line of its own, or the place of a replaceable
    // one.
    QTest::newRow("empty piece added as empty line")
        << QList<QByteArray>{L} << QList<QByteArray>{""} << QList<QByteArray>{L, ""};
    QTest::newRow("two empty pieces") << QList<QByteArray>{L} << QList<QByteArray>{"", ""}
                                      << QList<QByteArray>{L, "", ""};
    QTest::newRow("empty piece replaces progress")
        << QList<QByteArray>{L} << QList<QByteArray>{P1, ""} << QList<QByteArray>{L, ""};
    QTest::newRow("empty piece replaces indexing")
        << QList<QByteArray>{L} << QList<QByteArray>{Indexing, ""} << QList<QByteArray>{L, ""};
    QTest::newRow("blank piece replaces progress")
        << QList<QByteArray>{L} << QList<QByteArray>{P1, S} << QList<QByteArray>{L, S};
    QTest::newRow("ordinary piece replaces progress")
        << QList<QByteArray>{L} << QList<QByteArray>{P1, A} << QList<QByteArray>{L, A};
    // A replacement happens once: after A has taken the place of P1, the last line is ordinary and
    // the second A is added.
    QTest::newRow("line after the replacement is added")
        << QList<QByteArray>{L} << QList<QByteArray>{P1, A, A} << QList<QByteArray>{L, A, A};
    // The extra line of one space comes only when "encoded" is added below another line, not when
    // it takes the place of progress.
    QTest::newRow("encoded replaces progress, no blank line")
        << QList<QByteArray>{L} << QList<QByteArray>{P1, E} << QList<QByteArray>{L, E};
    QTest::newRow("encoded after ordinary line gets a blank line")
        << QList<QByteArray>{L} << QList<QByteArray>{A, E} << QList<QByteArray>{L, A, E, " "};
    // The line of one space is ordinary as well, so A follows it and the gap remains.
    QTest::newRow("piece after the blank line is added")
        << QList<QByteArray>{L} << QList<QByteArray>{E, A} << QList<QByteArray>{L, E, " ", A};
    QTest::newRow("Encoded with a capital is ordinary")
        << QList<QByteArray>{L} << QList<QByteArray>{"Encoded 100 frames"} << QList<QByteArray>{L, "Encoded 100 frames"};
    QTest::newRow("indexing line replaced by whatever comes")
        << QList<QByteArray>{L} << QList<QByteArray>{Indexing, P1} << QList<QByteArray>{L, P1};
    // The second indexing text replaces the first and S replaces the second. A is then added,
    // because the blank S is not replaceable.
    QTest::newRow("indexing updates in place")
        << QList<QByteArray>{L} << QList<QByteArray>{Indexing, "[info]: indexing input file [72.4%] ", S, A}
        << QList<QByteArray>{L, S, A};
    QTest::newRow("Indexing with a capital stays")
        << QList<QByteArray>{L} << QList<QByteArray>{"Indexing", A} << QList<QByteArray>{L, "Indexing", A};
    QTest::newRow("no kb/s: not replaced") << QList<QByteArray>{L} << QList<QByteArray>{"5% 5/100 frames 1 fps eta 9", A}
                                           << QList<QByteArray>{L, "5% 5/100 frames 1 fps eta 9", A};
    QTest::newRow("no eta: not replaced") << QList<QByteArray>{L} << QList<QByteArray>{"5% 5/100 frames 1 fps 9 kb/s", A}
                                          << QList<QByteArray>{L, "5% 5/100 frames 1 fps 9 kb/s", A};
    // The LF neither splits the piece nor brings the line of one space, which belongs to "encoded"
    // pieces.
    QTest::newRow("piece beginning with LF is kept whole")
        << QList<QByteArray>{L} << QList<QByteArray>{"\nx264 [info]: profile High"}
        << QList<QByteArray>{L, "\nx264 [info]: profile High"};
    // P1 was put in with add() and not folded, so the text of the last line has to be enough for
    // the decision, without any memory of earlier pieces.
    QTest::newRow("initial progress line is replaced")
        << QList<QByteArray>{L, P1} << QList<QByteArray>{A} << QList<QByteArray>{L, A};
    // Only the last display line counts: a wide line's wrapped tail.
    QTest::newRow("wrapped tail is the last line")
        << QList<QByteArray>{L} << QList<QByteArray>{LongHead + LongTail, A} << QList<QByteArray>{L, LongHead, A};
    // The same wrap with a tail that is no progress text: nothing is removed and A becomes a
    // further line.
    QTest::newRow("wrapped ordinary line: next piece added")
        << QList<QByteArray>{L} << QList<QByteArray>{LongHead + "tail", A} << QList<QByteArray>{L, LongHead, "tail", A};
}

void TestFoldPiece::fold()
{
    QFETCH(QList<QByteArray>, initial);
    QFETCH(QList<QByteArray>, pieces);
    QFETCH(QList<QByteArray>, lines);

    // A fresh log for each row, so no row sees the lines of another.
    LogView memo;
    for (const QByteArray& line : initial)
        memo.add(line.toStdString());
    // The pieces must go in one at a time and in order, since each is judged against the last line
    // the one before it left.
    for (const QByteArray& piece : pieces)
        FoldPiece(memo, piece.toStdString());
    // This compares display lines, not added lines: a wrapped line counts as two, while a piece
    // that begins with LF counts as one.
    QCOMPARE(DisplayLines(memo), lines);
}

QTEST_GUILESS_MAIN(TestFoldPiece)
#include "TestFoldPiece.moc"
