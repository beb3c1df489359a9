/*
 * Checks the text model behind a log view: LogView keeps one string whose hard lines end in CR LF
 * and serves it as display lines, wrapped at 90 characters. The index given to setLine, insert,
 * line and displayLine counts display lines, so an edit may land in the middle of a hard line.
 * Each test sets a text, makes an edit and compares the whole text and usually the display line
 * count. After most kinds of edit the view is also held against a fresh one built from the
 * resulting text, since stored line positions could be stale while the text is right. Lone CR and
 * LF are ordinary characters in setText, add, setLine and insert, but loadFromFile turns them into
 * breaks.
 */
#include "ui/LogView.h"

#include "common/Error.h"
#include "platform/files/TextFileWrite.h"
#include "support/TempFolder.h"

#include <QtTest/QTest>

#include <random>

using namespace tachyra;
using tachyra::test::ReadBytes;
using tachyra::test::TempFolder;
using tachyra::test::WriteBytes;

namespace {

std::string S(const QByteArray& bytes) { return bytes.toStdString(); }

// The explicit size keeps NUL bytes inside the text; building from the bare pointer would stop at
// the first one.
QByteArray B(const std::string& text) { return QByteArray(text.data(), static_cast<qsizetype>(text.size())); }

// "w" words of `width` letters each, joined by single blanks.
std::string Words(int count, int width)
{
    // The result is count * width + count - 1 characters long, as no blank follows the last word:
    // Words(20, 9) gives 180 + 19 = 199. The letter changes from word to word, so a piece cut or
    // joined at the wrong place shows in the comparison.
    std::string text;
    for (int i = 0; i < count; ++i) {
        if (i > 0)
            text += ' ';
        text += std::string(static_cast<std::size_t>(width), static_cast<char>('a' + i % 26));
    }
    return text;
}

// The '|' after each line makes the places of the breaks part of the comparison: "ab" and "c" give
// "ab|c|", while "a" and "bc" give "a|bc|". An empty line still leaves its mark. It reads
// displayLine, as line cuts long lines at MaxLineRead.
QByteArray Lines(const LogView& view)
{
    QByteArray all;
    for (int i = 0; i < view.count(); ++i)
        all += B(view.displayLine(i)) + '|';
    return all;
}

// The display lines of a text worked out from nothing, to hold an edited view against.
void CheckAgainstFreshModel(const LogView& view)
{
    // setText works out all display lines anew, so the fresh view carries nothing over from
    // earlier edits. A failing QCOMPARE returns from this helper alone; a caller that goes on
    // afterwards has to ask QTest::currentTestFailed itself.
    LogView fresh;
    fresh.setText(view.text());
    QCOMPARE(view.count(), fresh.count());
    QCOMPARE(Lines(view), Lines(fresh));
}

} // namespace

// Qt Test pairs each slot with the slot of the same name plus "_data" and calls it once per row,
// so each row starts with a new LogView. The column names in QFETCH must match those in addColumn,
// in type as well.
class TestLogView : public QObject {
    Q_OBJECT

private slots:
    // A CR LF ends a line rather than starting another, so "a\r\n" is one line and "a\r\n\r\n"
    // two. Only that pair, in that order, is a break here. The last row is one hard line of 199
    // characters that wraps to 90 + 90 + 19.
    void countsDisplayLines_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<int>("count");
        QTest::newRow("empty") << QByteArray("") << 0;
        QTest::newRow("one line") << QByteArray("a") << 1;
        QTest::newRow("final break adds none") << QByteArray("a\r\n") << 1;
        QTest::newRow("empty line after a final break") << QByteArray("a\r\n\r\n") << 2;
        QTest::newRow("break alone") << QByteArray("\r\n") << 1;
        QTest::newRow("lone LF is a character") << QByteArray("a\nb") << 1;
        QTest::newRow("lone CR is a character") << QByteArray("a\rb") << 1;
        QTest::newRow("LF CR is no break") << QByteArray("a\n\rb") << 1;
        QTest::newRow("long line wraps") << B(Words(20, 9)) << 3;
    }
    void countsDisplayLines()
    {
        QFETCH(QByteArray, text);
        QFETCH(int, count);
        LogView view;
        view.setText(S(text));
        QCOMPARE(view.count(), count);
        // The text comes back byte for byte: setText adds no final break and leaves lone CR and LF
        // as they are.
        QCOMPARE(B(view.text()), text);
    }

    // The end of the old text decides where the break goes. If the text is empty or ends in CR LF,
    // the added text goes in followed by a break: "a\r\n" and "b" give "a\r\nb\r\n". Otherwise the
    // last line is open, so the break goes in front and the new line stays open in turn: "a" and
    // "b" give "a\r\nb". A lone CR at the end counts as an open line.
    void addsByTheEndRules_data()
    {
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<QByteArray>("added");
        QTest::addColumn<QByteArray>("after");
        QTest::addColumn<int>("count");
        QTest::newRow("to empty") << QByteArray("") << QByteArray("a") << QByteArray("a\r\n") << 1;
        QTest::newRow("empty to empty") << QByteArray("") << QByteArray("") << QByteArray("\r\n") << 1;
        QTest::newRow("after open line") << QByteArray("a") << QByteArray("b") << QByteArray("a\r\nb") << 2;
        QTest::newRow("empty after open line only ends it")
            << QByteArray("a") << QByteArray("") << QByteArray("a\r\n") << 1;
        QTest::newRow("empty after final break") << QByteArray("a\r\n") << QByteArray("") << QByteArray("a\r\n\r\n") << 2;
        QTest::newRow("after final break") << QByteArray("a\r\n") << QByteArray("b") << QByteArray("a\r\nb\r\n") << 2;
        QTest::newRow("lone CR at the end stays") << QByteArray("a\r") << QByteArray("b") << QByteArray("a\r\r\nb") << 2;
        QTest::newRow("leading LF stays in the line")
            << QByteArray("a\r\n") << QByteArray("\nb") << QByteArray("a\r\n\nb\r\n") << 2;
        QTest::newRow("text with a break") << QByteArray("a") << QByteArray("b\r\nc") << QByteArray("a\r\nb\r\nc") << 3;
        QTest::newRow("text ending in a break")
            << QByteArray("a") << QByteArray("b\r\n") << QByteArray("a\r\nb\r\n") << 2;
    }
    void addsByTheEndRules()
    {
        QFETCH(QByteArray, before);
        QFETCH(QByteArray, added);
        QFETCH(QByteArray, after);
        QFETCH(int, count);
        LogView view;
        view.setText(S(before));
        view.add(S(added));
        QCOMPARE(B(view.text()), after);
        QCOMPARE(view.count(), count);
        CheckAgainstFreshModel(view);
    }

    void readsLineWithLfWhole_data()
    {
        QTest::addColumn<QByteArray>("added");
        QTest::newRow("leading LF") << QByteArray("\nencoded 3 frames");
        QTest::newRow("LF inside") << QByteArray("a\nb");
        QTest::newRow("CR inside") << QByteArray("a\rb");
        QTest::newRow("LF CR") << QByteArray("\n\r");
    }
    void readsLineWithLfWhole()
    {
        QFETCH(QByteArray, added);
        LogView view;
        // Adding to an empty view closes the line, so the second text starts a line of its own at
        // index 1, whatever lone CR or LF it holds.
        view.add("first");
        view.add(S(added));
        QCOMPARE(view.count(), 2);
        QCOMPARE(B(view.line(1)), added);
    }

    // setLine takes 0 to count - 1, insert also takes count, where it appends; hence 2 is out of
    // range for setLine on two lines, but insert needs 3. After a final break there is no further
    // line: "a\r\n" has one line, so index 1 is already outside.
    void outOfRangeChangesNothing_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QByteArray>("operation");
        QTest::addColumn<int>("index");
        QTest::newRow("setLine -1") << QByteArray("a\r\nb") << QByteArray("setLine") << -1;
        QTest::newRow("setLine count") << QByteArray("a\r\nb") << QByteArray("setLine") << 2;
        QTest::newRow("setLine on empty") << QByteArray("") << QByteArray("setLine") << 0;
        QTest::newRow("setLine at final break") << QByteArray("a\r\n") << QByteArray("setLine") << 1;
        QTest::newRow("insert -1") << QByteArray("a\r\nb") << QByteArray("insert") << -1;
        QTest::newRow("insert count + 1") << QByteArray("a\r\nb") << QByteArray("insert") << 3;
    }
    void outOfRangeChangesNothing()
    {
        QFETCH(QByteArray, text);
        QFETCH(QByteArray, operation);
        QFETCH(int, index);
        LogView view;
        view.setText(S(text));
        int notified = 0;
        // The listener is set after setText, whose own notice would otherwise be counted.
        view.setChangeListener([&](int) { ++notified; });
        if (operation == "setLine")
            view.setLine(index, "x");
        else
            view.insert(index, "x");
        QCOMPARE(B(view.text()), text);
        QCOMPARE(notified, 0);
        // Reading out of range gives an empty string, not an exception.
        QCOMPARE(B(view.line(index)), QByteArray());
    }

    // A break falls after the last run of blanks that begins within the first 90 characters, and
    // the whole run stays on the line in front, even past 90. In Words(20, 9) each word with its
    // blank takes 10 characters, so nine words fill exactly 90. Without a blank in reach, the line
    // is cut at 90 in mid-word.
    void wrapsAtBlanks_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<QByteArray>("displayLines"); // each followed by '|'
        const std::string words = Words(20, 9);       // 20 words, 199 characters
        QTest::newRow("200 chars at blanks")
            << B(words) << B(words.substr(0, 90) + "|" + words.substr(90, 90) + "|" + words.substr(180) + "|");
        const std::string solid(200, 'x');
        QTest::newRow("200 chars, no blank")
            << B(solid) << B(std::string(90, 'x') + "|" + std::string(90, 'x') + "|" + std::string(20, 'x') + "|");
        QTest::newRow("exactly 90") << B(std::string(90, 'x')) << B(std::string(90, 'x') + "|");
        const std::string late = std::string(90, 'x') + " y";
        // The blank is character 91, so it can't serve as a break point; the cut comes at 90 and
        // the blank opens the next line.
        QTest::newRow("blank just past 90 is not a break point") << B(late) << B(std::string(90, 'x') + "| y|");
        const std::string run = std::string(85, 'x') + std::string(10, ' ') + "yy";
        // The run begins at character 86 and ends at 95, so the first display line is 95
        // characters long and the next starts with "yy".
        QTest::newRow("blank run stays at the break")
            << B(run) << B(std::string(85, 'x') + std::string(10, ' ') + "|yy|");
        const std::string trailing = std::string(89, 'x') + std::string(10, ' ');
        QTest::newRow("hanging blanks make no empty line") << B(trailing) << B(trailing + "|");
        const std::string lf = std::string(88, 'x') + "\n " + std::string(5, 'y');
        // 88 letters, the LF and the blank make 90, so the blank is the last character after which
        // the line may break. Were the LF two wide, the blank would lie past the limit.
        QTest::newRow("LF counts one wide") << B(lf) << B(std::string(88, 'x') + "\n |yyyyy|");
    }
    void wrapsAtBlanks()
    {
        QFETCH(QByteArray, line);
        QFETCH(QByteArray, displayLines);
        LogView view;
        view.add(S(line));
        QCOMPARE(Lines(view), displayLines);
        // Saving writes the one real line.
        QCOMPARE(B(view.text()), line + "\r\n");
    }

    void cutsReadLinesAt4096()
    {
        // Only a run of blanks can make a display line that long: it stays
        // on the line in front of the break.
        const std::string longLine = "a" + std::string(5000, ' ') + "b";
        LogView view;
        view.add(longLine);
        // The blanks begin at the second character, so all 5000 hang on the first line: 1 + 5000 =
        // 5001 characters, with "b" left for the second.
        QCOMPARE(view.count(), 2);
        QCOMPARE(view.displayLine(0).size(), std::size_t(5001));
        // line cuts what it returns at MaxLineRead, while displayLine gives the line in full; the
        // stored text is not shortened.
        QCOMPARE(view.line(0), longLine.substr(0, LogView::MaxLineRead));
        QCOMPARE(view.line(1), std::string("b"));
    }

    // The text shows as four display lines: 0 to 2 are the wrapped hard line, 3 is "end". setLine
    // swaps the characters of one display line and leaves the rest of its hard line, which then
    // wraps anew. With "X" in place of the second, 90 + 1 + 19 = 110 characters are left, which
    // take two display lines, and "end" makes three.
    void setsLineOfWrappedLine_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<QByteArray>("replacement");
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<int>("count");
        const std::string words = Words(20, 9);
        QTest::newRow("second display line")
            << 1 << QByteArray("X") << B(words.substr(0, 90) + "X" + words.substr(180) + "\r\nend") << 3;
        QTest::newRow("last display line of the hard line")
            << 2 << QByteArray("") << B(words.substr(0, 180) + "\r\nend") << 3;
        QTest::newRow("new break inside")
            << 1 << QByteArray("P\r\nQ") << B(words.substr(0, 90) + "P\r\nQ" + words.substr(180) + "\r\nend") << 4;
        // The three blanks follow the blank that ends the first display line, so they lengthen
        // that run and hang there: 93 characters, then the last 19, then "end".
        QTest::newRow("blanks join the line before")
            << 1 << QByteArray("   ") << B(words.substr(0, 90) + "   " + words.substr(180) + "\r\nend") << 3;
        QTest::newRow("the line after") << 3 << QByteArray("fin") << B(words + "\r\nfin") << 4;
    }
    void setsLineOfWrappedLine()
    {
        QFETCH(int, index);
        QFETCH(QByteArray, replacement);
        QFETCH(QByteArray, text);
        QFETCH(int, count);
        LogView view;
        view.setText(Words(20, 9) + "\r\nend");
        view.setLine(index, S(replacement));
        QCOMPARE(B(view.text()), text);
        QCOMPARE(view.count(), count);
        CheckAgainstFreshModel(view);
    }

    // setLine replaces the characters in front of a line's break and keeps the break itself. That
    // is why emptying the last, open line of "a\r\nb" loses a display line, while emptying the
    // closed "a\r\n" leaves "\r\n", still one line.
    void setLineEdges_data()
    {
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<int>("index");
        QTest::addColumn<QByteArray>("replacement");
        QTest::addColumn<QByteArray>("after");
        QTest::addColumn<int>("count");
        QTest::newRow("last line") << QByteArray("a\r\nb") << 1 << QByteArray("c") << QByteArray("a\r\nc") << 2;
        QTest::newRow("last line emptied") << QByteArray("a\r\nb") << 1 << QByteArray("") << QByteArray("a\r\n") << 1;
        QTest::newRow("only line emptied") << QByteArray("a") << 0 << QByteArray("") << QByteArray("") << 0;
        QTest::newRow("line before a final break emptied")
            << QByteArray("a\r\n") << 0 << QByteArray("") << QByteArray("\r\n") << 1;
        QTest::newRow("break at the end of the last line")
            << QByteArray("a\r\nb") << 1 << QByteArray("c\r\n") << QByteArray("a\r\nc\r\n") << 2;
        // In "x\r\r\nb" the break is the second CR with its LF; the first CR remains part of the
        // line.
        QTest::newRow("trailing CR before the break")
            << QByteArray("a\r\nb") << 0 << QByteArray("x\r") << QByteArray("x\r\r\nb") << 2;
        QTest::newRow("leading LF after the break")
            << QByteArray("a\r\nb") << 1 << QByteArray("\nx") << QByteArray("a\r\n\nx") << 2;
    }
    void setLineEdges()
    {
        QFETCH(QByteArray, before);
        QFETCH(int, index);
        QFETCH(QByteArray, replacement);
        QFETCH(QByteArray, after);
        QFETCH(int, count);
        LogView view;
        view.setText(S(before));
        view.setLine(index, S(replacement));
        QCOMPARE(B(view.text()), after);
        QCOMPARE(view.count(), count);
        CheckAgainstFreshModel(view);
    }

    // The new text and a break go in front of the display line at that index. At count, insert
    // follows the rules of add instead, so "z" after the open "a" stays open and "z" into an empty
    // view gets a final break.
    void inserts_data()
    {
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<int>("index");
        QTest::addColumn<QByteArray>("inserted");
        QTest::addColumn<QByteArray>("after");
        QTest::newRow("at the top") << QByteArray("a\r\nb") << 0 << QByteArray("top") << QByteArray("top\r\na\r\nb");
        QTest::newRow("in the middle") << QByteArray("a\r\nb\r\n") << 1 << QByteArray("m")
                                       << QByteArray("a\r\nm\r\nb\r\n");
        QTest::newRow("at count adds") << QByteArray("a") << 1 << QByteArray("z") << QByteArray("a\r\nz");
        QTest::newRow("into empty") << QByteArray("") << 0 << QByteArray("z") << QByteArray("z\r\n");
        const std::string words = Words(20, 9);
        // No break is put in front of the new text, so "cut" joins the 90 characters before it and
        // only the rest becomes a new hard line.
        QTest::newRow("at a wrapped line's second display line splits it")
            << B(words) << 1 << QByteArray("cut") << B(words.substr(0, 90) + "cut\r\n" + words.substr(90));
    }
    void inserts()
    {
        QFETCH(QByteArray, before);
        QFETCH(int, index);
        QFETCH(QByteArray, inserted);
        QFETCH(QByteArray, after);
        LogView view;
        view.setText(S(before));
        view.insert(index, S(inserted));
        QCOMPARE(B(view.text()), after);
        CheckAgainstFreshModel(view);
    }

    // Unlike setText, loading takes CR LF, a lone LF and a lone CR each as one break and stores CR
    // LF. Pairs are matched from left to right: LF CR LF is a lone LF and then a CR LF, hence two
    // breaks.
    void loadsFileBreaks_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<int>("count");
        QTest::newRow("CR LF") << QByteArray("a\r\nb\r\n") << QByteArray("a\r\nb\r\n") << 2;
        QTest::newRow("lone LF") << QByteArray("a\nb\n") << QByteArray("a\r\nb\r\n") << 2;
        QTest::newRow("lone CR") << QByteArray("a\rb") << QByteArray("a\r\nb") << 2;
        QTest::newRow("LF CR is two breaks") << QByteArray("a\n\rb") << QByteArray("a\r\n\r\nb") << 3;
        QTest::newRow("LF CR LF is two breaks") << QByteArray("a\n\r\nb") << QByteArray("a\r\n\r\nb") << 3;
        // The length 9 is given because the constructor would otherwise stop at the NUL and the
        // bytes after it would not reach the file.
        QTest::newRow("NUL ends") << QByteArray("a\r\nb\0c\r\nd", 9) << QByteArray("a\r\nb") << 2;
        QTest::newRow("empty file") << QByteArray("") << QByteArray("") << 0;
    }
    void loadsFileBreaks()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QByteArray, text);
        QFETCH(int, count);
        TempFolder folder;
        const std::string path = folder.file("in.txt");
        WriteBytes(path, S(bytes));
        LogView view;
        view.setText("old");
        // Starting at -1 lets a load that reports nothing show up; even an empty file must report
        // 0, as the old text is gone.
        int firstChanged = -1;
        view.setChangeListener([&](int first) { firstChanged = first; });
        view.loadFromFile(path);
        QCOMPARE(B(view.text()), text);
        QCOMPARE(view.count(), count);
        QCOMPARE(firstChanged, 0);
    }

    // The file must be read before the old text is given up, so that a failed load leaves the view
    // as it was.
    void loadOfMissingFileThrowsAndKeepsText()
    {
        TempFolder folder;
        LogView view;
        view.setText("kept");
        QVERIFY_THROWS_EXCEPTION(Error, view.loadFromFile(folder.file("missing.txt")));
        QCOMPARE(view.text(), std::string("kept"));
    }

    void textIsWrittenExactly()
    {
        TempFolder folder;
        const std::string path = folder.file("out.txt");
        LogView view;
        view.add("x264 0.164");
        view.add("\nencoded 5 frames\n");
        view.add("a\rb");
        WriteTextFile(path, view.text());
        const std::string expected = "x264 0.164\r\n\nencoded 5 frames\n\r\na\rb\r\n";
        QCOMPARE(B(ReadBytes(path)), B(expected));

        // The lone bytes come back as characters only through setText; a
        // load turns them into breaks.
        LogView again;
        again.setText(ReadBytes(path));
        QCOMPARE(again.line(1), std::string("\nencoded 5 frames\n"));
        again.loadFromFile(path);
        // The loaded lines are "x264 0.164", an empty one, "encoded 5 frames", another empty one,
        // "a" and "b". The empty ones come from the LF after the first CR LF and from the CR LF
        // after the second lone LF.
        QCOMPARE(again.count(), 6);
    }

    void reportsFirstChangedLine_data()
    {
        QTest::addColumn<QByteArray>("operation");
        QTest::addColumn<int>("first");
        QTest::addColumn<int>("count");
        // The view starts as "a", "b", then a 199-character line (3 display lines).
        QTest::newRow("add") << QByteArray("add") << 5 << 6;
        // The last display line is index 4, but the report is 2: the whole hard line is wrapped
        // anew, and it starts there.
        QTest::newRow("replace last") << QByteArray("setLast") << 2 << 5;
        QTest::newRow("insert at top") << QByteArray("insertTop") << 0 << 6;
        QTest::newRow("replace second") << QByteArray("setSecond") << 1 << 5;
        QTest::newRow("clear") << QByteArray("clear") << 0 << 0;
        QTest::newRow("setText") << QByteArray("setText") << 0 << 1;
        // The last line was open, so adding nothing just ends it. No display line changes, and the
        // report is 5, equal to the count and one past the last index.
        QTest::newRow("end open line") << QByteArray("addEmpty") << 5 << 5;
    }
    void reportsFirstChangedLine()
    {
        QFETCH(QByteArray, operation);
        QFETCH(int, first);
        QFETCH(int, count);
        LogView view;
        view.setText("a\r\nb\r\n" + Words(20, 9));
        std::vector<int> reported;
        view.setChangeListener([&](int f) { reported.push_back(f); });
        if (operation == "add")
            view.add("c");
        else if (operation == "setLast")
            view.setLine(view.count() - 1, "P");
        else if (operation == "insertTop")
            view.insert(0, "top");
        else if (operation == "setSecond")
            view.setLine(1, "B");
        else if (operation == "clear")
            view.clear();
        else if (operation == "setText")
            view.setText("new");
        else if (operation == "addEmpty")
            view.add("");
        // Comparing the whole list also checks that each operation notifies exactly once.
        QCOMPARE(reported, std::vector<int>{first});
        QCOMPARE(view.count(), count);
    }

    // Random edits must leave the same display lines as a model built from
    // the resulting text in one go: the incremental index never drifts.
    void editsMatchFreshModel()
    {
        // With a fixed seed std::mt19937 gives the same numbers on each run, so a failing step can
        // be reached again.
        std::mt19937 random(20260101);
        // The pieces aim at the wrapping rules: 95 letters without a blank, 91 blanks that hang
        // past the limit, 40-letter words of which two fit on a line, and lone CR and LF that can
        // land beside a real break.
        const std::vector<std::string> pieces = {
            "",
            " ",
            "a",
            "\n",
            "\r",
            "\r\n",
            "x\r\ny",
            "\nencoded",
            Words(12, 9),
            Words(3, 40),
            std::string(95, 'z'),
            std::string(91, ' '),
            "  progress 12% 3 frames 5 fps 800 kb/s eta 0:01 ",
        };
        auto piece = [&] { return pieces[random() % pieces.size()]; };
        LogView view;
        for (int step = 0; step < 3000; ++step) {
            const int count = view.count();
            // The range includes count itself, where insert appends and setLine must do nothing.
            const int at = count > 0 ? static_cast<int>(random() % static_cast<unsigned>(count + 1)) : 0;
            switch (random() % 6) {
            case 0:
            case 1:
                view.add(piece());
                break;
            case 2:
                // On an empty view this is index -1, which must change nothing.
                view.setLine(count - 1, piece());
                break;
            case 3:
                view.setLine(at, piece());
                break;
            case 4:
                view.insert(at, piece());
                break;
            case 5:
                // Clearing comes up in about one step of 300 (1/6 * 1/50), so the text can grow
                // long between clears.
                if (random() % 50 == 0)
                    view.clear();
                break;
            }
            CheckAgainstFreshModel(view);
            // The helper's failed comparison does not end this loop. Stopping here names the first
            // step that went wrong instead of repeating the failure for the steps after it.
            if (QTest::currentTestFailed()) {
                qWarning("after step %d", step);
                return;
            }
        }
    }
};

// The guiless main creates a QCoreApplication, so the test runs without a display.
QTEST_GUILESS_MAIN(TestLogView)
#include "TestLogView.moc"
