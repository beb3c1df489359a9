// 8-bit text positions, clamped ranges, replacement and Windows-1252 case;
// quoted text without controls or invisible characters.
#include "common/Text.h"

#include <QtTest>

using namespace tachyra;

namespace {

// Turns a row's bytes into the std::string that the functions under test take, since the tables
// hold QByteArray, which Qt Test can store in a column and print when a comparison fails.
std::string Bytes(const QByteArray& bytes)
{
    // The size is passed along so that bytes after a NUL survive: a\0b arrives as three bytes,
    // where a string built from the pointer alone would stop after the a.
    return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

} // namespace

// Qt Test pairs slots by name: a slot ending in _data fills a table, and the slot without that
// ending runs once for each row. The name and type in addColumn must match the QFETCH that reads
// the column, so a rename has to be made in both. caseOfWholeText has no table and runs once.
class TestText : public QObject {
    Q_OBJECT

private slots:
    void pos_data();
    void pos();
    void copy_data();
    void copy();
    void copyFrom_data();
    void copyFrom();
    void replaceAllNoCase_data();
    void replaceAllNoCase();
    void caseMapping_data();
    void caseMapping();
    void caseUnchanged_data();
    void caseUnchanged();
    void caseOfWholeText();
    void splitAt_data();
    void splitAt();
    void trimmed_data();
    void trimmed();
    void escapeForHtml_data();
    void escapeForHtml();
    void withoutControls_data();
    void withoutControls();
    void withoutControlsCutsWholeCharacters_data();
    void withoutControlsCutsWholeCharacters();
    void escapedForTerminal_data();
    void escapedForTerminal();
};

// Positions count from 1, which leaves 0 free to mean "not found".
void TestText::pos_data()
{
    QTest::addColumn<QByteArray>("pattern");
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("position");

    QTest::newRow("first character") << QByteArray("e") << QByteArray("encoded 500 frames") << 1;
    QTest::newRow("first of several") << QByteArray(",") << QByteArray("a, b, c") << 2;
    // "12.5 " takes five characters, so the match starts at the sixth.
    QTest::newRow("at the end") << QByteArray("fps") << QByteArray("12.5 fps") << 6;
    QTest::newRow("absent") << QByteArray("@") << QByteArray("Intel Core") << 0;
    QTest::newRow("case counts") << QByteArray("CPU") << QByteArray("cpu") << 0;
    // An empty pattern is never found. std::string::find would report index 0 here, so simply
    // adding one to its result would give 1.
    QTest::newRow("empty pattern") << QByteArray("") << QByteArray("abc") << 0;
    QTest::newRow("empty text") << QByteArray("a") << QByteArray("") << 0;
    QTest::newRow("longer than text") << QByteArray("abcd") << QByteArray("abc") << 0;
    QTest::newRow("whole text") << QByteArray("abc") << QByteArray("abc") << 1;
    // Both lengths are written out because a literal holding a NUL would otherwise be cut there.
    // The answer 3 shows that the search does not stop at the NUL.
    QTest::newRow("past a NUL") << QByteArray("b", 1) << QByteArray("a\0b", 3) << 3;
    // One byte is one character here: \xE9 is the fourth byte of the text, and no UTF-8 decoding
    // takes place.
    QTest::newRow("high bytes") << QByteArray("\xE9") << QByteArray("caf\xE9") << 4;
}

void TestText::pos()
{
    QFETCH(QByteArray, pattern);
    QFETCH(QByteArray, text);
    QFETCH(int, position);
    // The column is an int, so it is cast to give both sides of the comparison the same type.
    QCOMPARE(Pos(Bytes(pattern), Bytes(text)), static_cast<std::size_t>(position));
}

// Here p is a position counted from 1 and count a number of bytes. Both are signed, so values
// below the range can reach Copy and must be clamped, not wrapped around.
void TestText::copy_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<qlonglong>("p");
    QTest::addColumn<qlonglong>("count");
    QTest::addColumn<QByteArray>("result");

    QTest::newRow("middle") << QByteArray("abcdef") << 2LL << 3LL << QByteArray("bcd");
    QTest::newRow("from start") << QByteArray("abcdef") << 1LL << 2LL << QByteArray("ab");
    QTest::newRow("p 0 counts as 1") << QByteArray("abcdef") << 0LL << 2LL << QByteArray("ab");
    // Clamping p leaves the count alone: from -5 with count 3 the result is the first three bytes,
    // not whatever part of -5 to -3 falls inside the text.
    QTest::newRow("negative p counts as 1") << QByteArray("abcdef") << -5LL << 3LL << QByteArray("abc");
    QTest::newRow("last character") << QByteArray("abcdef") << 6LL << 1LL << QByteArray("f");
    QTest::newRow("p past the end") << QByteArray("abcdef") << 7LL << 1LL << QByteArray("");
    QTest::newRow("count 0") << QByteArray("abcdef") << 2LL << 0LL << QByteArray("");
    // A negative count means nothing is copied. Turned into an unsigned size it would become huge
    // and return "bcdef".
    QTest::newRow("negative count") << QByteArray("abcdef") << 2LL << -1LL << QByteArray("");
    QTest::newRow("count past the end") << QByteArray("abcdef") << 4LL << 100LL << QByteArray("def");
    // The count is the largest 64-bit signed value, so working out p + count would overflow. The
    // count has to be limited to what remains: 3 bytes less the 1 before p leaves 2, "bc".
    QTest::newRow("huge count") << QByteArray("abc") << 2LL << 9223372036854775807LL << QByteArray("bc");
    QTest::newRow("empty text") << QByteArray("") << 1LL << 1LL << QByteArray("");
}

void TestText::copy()
{
    QFETCH(QByteArray, text);
    QFETCH(qlonglong, p);
    QFETCH(qlonglong, count);
    QFETCH(QByteArray, result);
    QCOMPARE(QByteArray::fromStdString(Copy(Bytes(text), p, count)), result);
}

// The form without a count runs to the end of the text, with the same positions from 1 and the
// same clamping of a p below 1.
void TestText::copyFrom_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<qlonglong>("p");
    QTest::addColumn<QByteArray>("result");

    QTest::newRow("from 3") << QByteArray("abcdef") << 3LL << QByteArray("cdef");
    QTest::newRow("from 1") << QByteArray("abcdef") << 1LL << QByteArray("abcdef");
    QTest::newRow("from 0") << QByteArray("abcdef") << 0LL << QByteArray("abcdef");
    QTest::newRow("last") << QByteArray("abcdef") << 6LL << QByteArray("f");
    // The text has six bytes, so position 7 is just past the last one and gives an empty result,
    // not an error.
    QTest::newRow("past the end") << QByteArray("abcdef") << 7LL << QByteArray("");
}

void TestText::copyFrom()
{
    QFETCH(QByteArray, text);
    QFETCH(qlonglong, p);
    QFETCH(QByteArray, result);
    QCOMPARE(QByteArray::fromStdString(CopyFrom(Bytes(text), p)), result);
}

// The rows fix a single pass from left to right: after a match the search goes on behind it in the
// original text, and neither the replacement nor text that has moved together is looked at again.
void TestText::replaceAllNoCase_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("pattern");
    QTest::addColumn<QByteArray>("replacement");
    QTest::addColumn<QByteArray>("result");

    QTest::newRow("lower-case mark") << QByteArray("AMD Phenom(tm) II") << QByteArray("(TM)") << QByteArray("")
                                     << QByteArray("AMD Phenom II");
    // Only the match itself goes, so the blanks on either side of it both stay and end up next to
    // each other.
    QTest::newRow("mixed case") << QByteArray("a PrOcEsSoR b") << QByteArray("processor") << QByteArray("")
                                << QByteArray("a  b");
    QTest::newRow("surroundings keep their case")
        << QByteArray("xCpUy") << QByteArray("cpu") << QByteArray("-") << QByteArray("x-y");
    // The first two blanks become one and the third has no partner left, which makes two.
    // Searching the result again would shrink it to one.
    QTest::newRow("no rescan of three blanks")
        << QByteArray("   ") << QByteArray("  ") << QByteArray(" ") << QByteArray("  ");
    QTest::newRow("four blanks") << QByteArray("    ") << QByteArray("  ") << QByteArray(" ") << QByteArray("  ");
    // The match takes "Aa", so the last A is left alone although "aA" would match too.
    QTest::newRow("no overlap") << QByteArray("AaA") << QByteArray("aa") << QByteArray("b") << QByteArray("bA");
    // Taking out the inner CPU joins "CP" and "U" into a new CPU, which stays.
    QTest::newRow("joined text not searched again")
        << QByteArray("CPCPUU") << QByteArray("cpu") << QByteArray("") << QByteArray("CPU");
    QTest::newRow("replacement kept as given")
        << QByteArray("abc") << QByteArray("B") << QByteArray("xYz") << QByteArray("axYzc");
    // The pattern's \xC9 also matches \xE9 in the text, so case is ignored for Windows-1252
    // letters and not just for ASCII.
    QTest::newRow("accented letters") << QByteArray("caf\xE9 CAF\xC9") << QByteArray("caf\xC9") << QByteArray("tea")
                                      << QByteArray("tea tea");
    // Case is compared byte by byte, so the single byte \xDF cannot match the two letters SS. The
    // literal is split before the e because a hex escape takes in every hex digit that follows it.
    QTest::newRow("sharp s has no upper case") << QByteArray("stra\xDF"
                                                             "e")
                                               << QByteArray("STRASSE") << QByteArray("x")
                                               << QByteArray("stra\xDF"
                                                             "e");
    // An empty pattern leaves the text as it is. A plain search loop would find it at every
    // position and might never move on.
    QTest::newRow("empty pattern") << QByteArray("abc") << QByteArray("") << QByteArray("y") << QByteArray("abc");
}

void TestText::replaceAllNoCase()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, pattern);
    QFETCH(QByteArray, replacement);
    QFETCH(QByteArray, result);
    QCOMPARE(QByteArray::fromStdString(ReplaceAllNoCase(Bytes(text), Bytes(pattern), Bytes(replacement))), result);
}

// Pairs of Windows-1252 codes. Most lie 0x20 apart, as in ASCII, but the pairs between 0x80 and
// 0x9F do not, so one fixed offset cannot serve them all.
void TestText::caseMapping_data()
{
    QTest::addColumn<int>("lower");
    QTest::addColumn<int>("upper");

    QTest::newRow("a") << int('a') << int('A');
    QTest::newRow("z") << int('z') << int('Z');
    QTest::newRow("a grave") << 0xE0 << 0xC0;
    QTest::newRow("e acute") << 0xE9 << 0xC9;
    QTest::newRow("o diaeresis") << 0xF6 << 0xD6;
    QTest::newRow("o slash") << 0xF8 << 0xD8;
    QTest::newRow("thorn") << 0xFE << 0xDE;
    // This pair is only 0x10 apart, as are the next two.
    QTest::newRow("s caron") << 0x9A << 0x8A;
    QTest::newRow("oe") << 0x9C << 0x8C;
    QTest::newRow("z caron") << 0x9E << 0x8E;
    // The odd pair: the capital lies at 0x9F, 0x60 below. Subtracting 0x20 from 0xFF would give
    // 0xDF, the sharp s.
    QTest::newRow("y diaeresis") << 0xFF << 0x9F;
}

void TestText::caseMapping()
{
    QFETCH(int, lower);
    QFETCH(int, upper);
    // Where char is signed, 0xE9 would compare as -23, so the result goes through unsigned char
    // before it meets the int from the table.
    QCOMPARE(static_cast<unsigned char>(AnsiUpperChar(static_cast<char>(lower))), upper);
    QCOMPARE(static_cast<unsigned char>(AnsiLowerChar(static_cast<char>(upper))), lower);
    // Each case maps onto itself the other way.
    QCOMPARE(static_cast<unsigned char>(AnsiUpperChar(static_cast<char>(upper))), upper);
    QCOMPARE(static_cast<unsigned char>(AnsiLowerChar(static_cast<char>(lower))), lower);
}

// Bytes that must come back unchanged from both mappings, chosen mainly at the edges and in the
// gaps of the letter ranges.
void TestText::caseUnchanged_data()
{
    QTest::addColumn<int>("byte");

    QTest::newRow("digit") << int('5');
    QTest::newRow("at") << int('@');
    // 0x60 is one below a and, on the next row, 0x7B is one above z, so a range check that is off
    // by one fails here.
    QTest::newRow("backtick before a") << int('`');
    QTest::newRow("brace after z") << int('{');
    QTest::newRow("sharp s") << 0xDF;
    // 0xF7 and 0xD7 lie 0x20 apart in the middle of the accented letters. A mapping by range alone
    // would turn the division sign into the multiplication sign and back.
    QTest::newRow("division sign") << 0xF7;
    QTest::newRow("multiplication sign") << 0xD7;
    // Unicode gives the micro sign a capital, the Greek Mu, but Windows-1252 has no code for it,
    // so the byte stays.
    QTest::newRow("micro") << 0xB5;
    QTest::newRow("euro") << 0x80;
    QTest::newRow("NUL") << 0x00;
}

void TestText::caseUnchanged()
{
    QFETCH(int, byte);
    const char c = static_cast<char>(byte);
    QCOMPARE(AnsiUpperChar(c), c);
    QCOMPARE(AnsiLowerChar(c), c);
}

void TestText::caseOfWholeText()
{
    QCOMPARE(AnsiUpperCase("Intel(R) Core(TM) i7"), std::string("INTEL(R) CORE(TM) I7"));
    QCOMPARE(AnsiLowerCase("Intel(R) Core(TM) i7"), std::string("intel(r) core(tm) i7"));
    QCOMPARE(AnsiUpperCase(""), std::string());
}

// Each row gives the result of trimming both ends and of trimming the end alone, so one text
// checks both functions.
void TestText::trimmed_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("blanks"); // "" for the default
    QTest::addColumn<QByteArray>("both");   // Trimmed
    QTest::addColumn<QByteArray>("end");    // TrimmedEnd

    QTest::newRow("nothing to take") << QByteArray("a b") << QByteArray() << QByteArray("a b") << QByteArray("a b");
    QTest::newRow("spaces and tabs") << QByteArray(" \t a \tb\t ") << QByteArray() << QByteArray("a \tb")
                                     << QByteArray(" \t a \tb");
    QTest::newRow("only blanks") << QByteArray(" \t ") << QByteArray() << QByteArray() << QByteArray();
    QTest::newRow("empty") << QByteArray() << QByteArray() << QByteArray() << QByteArray();
    // The default blanks are space and tab. Trimming at the end stops at once at the line feed, so
    // the \r\n stays.
    QTest::newRow("line break kept by default")
        << QByteArray(" a\r\n") << QByteArray() << QByteArray("a\r\n") << QByteArray(" a\r\n");
    // A set passed by the caller replaces the default. It names the space itself, which is why the
    // spaces beside the a go as well.
    QTest::newRow("blanks of its own") << QByteArray("\n a \r") << QByteArray(" \r\n") << QByteArray("a")
                                       << QByteArray("\n a");
    QTest::newRow("a NUL is no blank") << QByteArray(" a\0", 3) << QByteArray() << QByteArray("a\0", 2)
                                       << QByteArray(" a\0", 3);
}

void TestText::trimmed()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, blanks);
    QFETCH(QByteArray, both);
    QFETCH(QByteArray, end);
    const std::string bytes = Bytes(text);
    // An empty column selects the calls without a second argument, so that the default set is what
    // gets tested.
    if (blanks.isEmpty()) {
        QCOMPARE(std::string(Trimmed(bytes)), Bytes(both));
        QCOMPARE(std::string(TrimmedEnd(bytes)), Bytes(end));
    } else {
        QCOMPARE(std::string(Trimmed(bytes, Bytes(blanks))), Bytes(both));
        QCOMPARE(std::string(TrimmedEnd(bytes, Bytes(blanks))), Bytes(end));
    }
}

void TestText::escapeForHtml_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("escaped"); // quotes escaped
    QTest::addColumn<QByteArray>("quotesKept");

    QTest::newRow("markup characters") << QByteArray("a<b>&c") << QByteArray("a&lt;b&gt;&amp;c")
                                       << QByteArray("a&lt;b&gt;&amp;c");
    QTest::newRow("quotes") << QByteArray("\"x\" 'y'") << QByteArray("&quot;x&quot; &#39;y&#39;")
                            << QByteArray("\"x\" 'y'");
    // The ampersand is escaped even where it already starts a reference, so escaping twice changes
    // the text twice. Text must pass through once only.
    QTest::newRow("a reference is escaped again")
        << QByteArray("&amp;") << QByteArray("&amp;amp;") << QByteArray("&amp;amp;");
    QTest::newRow("bytes above 127 stay") << QByteArray("\xe9\xff") << QByteArray("\xe9\xff") << QByteArray("\xe9\xff");
    QTest::newRow("empty") << QByteArray() << QByteArray() << QByteArray();
}

void TestText::escapeForHtml()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, escaped);
    QFETCH(QByteArray, quotesKept);
    QCOMPARE(EscapeForHtml(Bytes(text)), Bytes(escaped));
    // With Kept both kinds of quote stay as they are, which suits text between tags but not a
    // quoted attribute value.
    QCOMPARE(EscapeForHtml(Bytes(text), HtmlQuotes::Kept), Bytes(quotesKept));
}

// There is one piece more than there are separators, and empty pieces are kept: ":a:" has two
// separators and gives three pieces.
void TestText::splitAt_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QList<QByteArray>>("pieces");

    QTest::newRow("two pieces") << QByteArray("/usr/bin:/bin") << QList<QByteArray>{"/usr/bin", "/bin"};
    QTest::newRow("empty between") << QByteArray("a::b") << QList<QByteArray>{"a", "", "b"};
    QTest::newRow("empty at the ends") << QByteArray(":a:") << QList<QByteArray>{"", "a", ""};
    QTest::newRow("no separator") << QByteArray("a") << QList<QByteArray>{"a"};
    // Empty text gives one empty piece, not an empty list.
    QTest::newRow("empty text") << QByteArray("") << QList<QByteArray>{""};
}

void TestText::splitAt()
{
    QFETCH(QByteArray, text);
    QFETCH(QList<QByteArray>, pieces);
    QList<QByteArray> got;
    for (const std::string& piece : SplitAt(Bytes(text), ':'))
        got.append(QByteArray::fromStdString(piece));
    QCOMPARE(got, pieces);
}

// The characters a quoted text (a results server's table row, its answer to a
// submission) must not bring to the screen, each as it is written in UTF-8,
// and the ones that stay.
void TestText::withoutControls_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("shown");

    QTest::newRow("plain") << QByteArray("Intel(R) Core(TM) i7 @ 4GHz") << QByteArray("Intel(R) Core(TM) i7 @ 4GHz");
    // Only the ESC byte is replaced. The rest of the sequence stays as ordinary characters, which
    // do nothing without it.
    QTest::newRow("ESC sequence") << QByteArray("a\x1b[2Jb") << QByteArray("a?[2Jb");
    QTest::newRow("line break and tab") << QByteArray("a\r\nb\tc") << QByteArray("a??b?c");
    QTest::newRow("DEL") << QByteArray("a\x7f") << QByteArray("a?");
    // U+009B takes two bytes in UTF-8 but gives one question mark: replacement goes by character,
    // not by byte.
    QTest::newRow("C1 CSI U+009B") << QByteArray("a\xc2\x9b"
                                                 "2Jb")
                                   << QByteArray("a?2Jb");
    QTest::newRow("C1 NEL U+0085") << QByteArray("a\xc2\x85"
                                                 "b")
                                   << QByteArray("a?b");
    // A lone \x9b is not valid UTF-8, but a terminal in an 8-bit mode can take it as CSI, so it is
    // replaced too. Compare the Latin-1 row below, whose bytes above 0x9F stay.
    QTest::newRow("CSI as one byte, not UTF-8") << QByteArray("a\x9b"
                                                              "2Jb")
                                                << QByteArray("a?2Jb");
    QTest::newRow("right-to-left override U+202E") << QByteArray("\xe2\x80\xaelive") << QByteArray("?live");
    QTest::newRow("left-to-right override U+202D") << QByteArray("\xe2\x80\xad"
                                                                 "a")
                                                   << QByteArray("?a");
    QTest::newRow("embedding U+202A") << QByteArray("\xe2\x80\xaa"
                                                    "a")
                                      << QByteArray("?a");
    QTest::newRow("pop directional formatting U+202C") << QByteArray("a\xe2\x80\xac") << QByteArray("a?");
    // The isolate and the character that closes it are each replaced, so no unpaired one is left
    // behind.
    QTest::newRow("right-to-left isolate U+2067") << QByteArray("\xe2\x81\xa7live\xe2\x81\xa9") << QByteArray("?live?");
    QTest::newRow("first strong isolate U+2068") << QByteArray("\xe2\x81\xa8"
                                                               "a")
                                                 << QByteArray("?a");
    QTest::newRow("left-to-right isolate U+2066") << QByteArray("\xe2\x81\xa6"
                                                                "a")
                                                  << QByteArray("?a");
    QTest::newRow("right-to-left mark U+200F") << QByteArray("a\xe2\x80\x8f") << QByteArray("a?");
    QTest::newRow("left-to-right mark U+200E") << QByteArray("a\xe2\x80\x8e") << QByteArray("a?");
    QTest::newRow("Arabic letter mark U+061C") << QByteArray("a\xd8\x9c") << QByteArray("a?");
    QTest::newRow("zero-width space U+200B") << QByteArray("ev\xe2\x80\x8bil") << QByteArray("ev?il");
    QTest::newRow("zero-width joiner U+200D") << QByteArray("a\xe2\x80\x8d"
                                                            "b")
                                              << QByteArray("a?b");
    QTest::newRow("word joiner U+2060") << QByteArray("a\xe2\x81\xa0"
                                                      "b")
                                        << QByteArray("a?b");
    QTest::newRow("byte order mark U+FEFF") << QByteArray("\xef\xbb\xbf"
                                                          "a")
                                            << QByteArray("?a");
    QTest::newRow("soft hyphen U+00AD") << QByteArray("a\xc2\xad"
                                                      "b")
                                        << QByteArray("a?b");
    QTest::newRow("line separator U+2028") << QByteArray("a\xe2\x80\xa8"
                                                         "b")
                                           << QByteArray("a?b");
    // Unicode classes this one as a letter although it shows as blank, so a check for control and
    // format characters alone would let it through.
    QTest::newRow("Hangul filler U+3164") << QByteArray("a\xe3\x85\xa4"
                                                        "b")
                                          << QByteArray("a?b");
    QTest::newRow("tag U+E0041") << QByteArray("a\xf3\xa0\x81\x81"
                                               "b")
                                 << QByteArray("a?b");
    // Printable characters of every length stay, and so does 8-bit text.
    QTest::newRow("accented letters in UTF-8")
        << QByteArray("Caf\xc3\xa9 \xc2\xae") << QByteArray("Caf\xc3\xa9 \xc2\xae");
    // U+00A0 comes right after the last C1 control, U+009F, and marks where the replaced range
    // ends.
    QTest::newRow("no-break space U+00A0") << QByteArray("a\xc2\xa0"
                                                         "b")
                                           << QByteArray("a\xc2\xa0"
                                                         "b");
    // Letters that run right to left stay; it is the invisible characters that steer direction
    // which go.
    QTest::newRow("Hebrew letters") << QByteArray("\xd7\xa9\xd7\x9c") << QByteArray("\xd7\xa9\xd7\x9c");
    QTest::newRow("euro sign U+20AC") << QByteArray("5 \xe2\x82\xac") << QByteArray("5 \xe2\x82\xac");
    QTest::newRow("emoji U+1F680") << QByteArray("\xf0\x9f\x9a\x80") << QByteArray("\xf0\x9f\x9a\x80");
    QTest::newRow("Latin-1 letters") << QByteArray("Caf\xe9 \xae") << QByteArray("Caf\xe9 \xae");
    QTest::newRow("empty") << QByteArray() << QByteArray();
}

void TestText::withoutControls()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, shown);
    QCOMPARE(QByteArray::fromStdString(WithoutControls(Bytes(text))), shown);
}

// The limit counts bytes of the text, and the three dots come on top of it: four bytes with a
// limit of 3 give "abc...", six bytes.
void TestText::withoutControlsCutsWholeCharacters_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("most");
    QTest::addColumn<QByteArray>("shown");

    QTest::newRow("within") << QByteArray("abc") << 3 << QByteArray("abc");
    QTest::newRow("one byte over") << QByteArray("abcd") << 3 << QByteArray("abc...");
    // The letter fills bytes 3 and 4, so a cut after 3 would split it. It is dropped whole,
    // leaving two bytes before the dots.
    QTest::newRow("a UTF-8 letter across the cut") << QByteArray("ab\xc3\xa9") << 3 << QByteArray("ab...");
    QTest::newRow("a UTF-8 letter just within") << QByteArray("ab\xc3\xa9"
                                                              "c")
                                                << 4 << QByteArray("ab\xc3\xa9...");
    // The override starts within the limit but does not fit, so it is dropped like any cut
    // character and leaves no question mark.
    QTest::newRow("an override across the cut") << QByteArray("a\xe2\x80\xae") << 2 << QByteArray("a...");
}

void TestText::withoutControlsCutsWholeCharacters()
{
    QFETCH(QByteArray, text);
    QFETCH(int, most);
    QFETCH(QByteArray, shown);
    QCOMPARE(QByteArray::fromStdString(WithoutControls(Bytes(text), static_cast<std::size_t>(most))), shown);
}

// Here nothing is lost: each byte of a character that may not be shown is written as \x and two
// capital hex digits, so the original bytes can still be read off.
void TestText::escapedForTerminal_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("shown");

    QTest::newRow("plain path") << QByteArray("/home/someone/x264") << QByteArray("/home/someone/x264");
    QTest::newRow("ESC") << QByteArray("a\x1b[2J") << QByteArray("a\\x1B[2J");
    // The backslash is doubled so that a text which really contains \x1B cannot be mistaken for an
    // escaped ESC byte.
    QTest::newRow("backslash") << QByteArray("a\\b") << QByteArray("a\\\\b");
    // Both bytes of the character are written out, where WithoutControls puts a single question
    // mark for the pair.
    QTest::newRow("C1 CSI in UTF-8") << QByteArray("a\xc2\x9b") << QByteArray("a\\xC2\\x9B");
    QTest::newRow("a byte of no UTF-8") << QByteArray("a\x9b") << QByteArray("a\\x9B");
    QTest::newRow("right-to-left override") << QByteArray("\xe2\x80\xaelive") << QByteArray("\\xE2\\x80\\xAElive");
    QTest::newRow("zero-width space") << QByteArray("ev\xe2\x80\x8bil") << QByteArray("ev\\xE2\\x80\\x8Bil");
    QTest::newRow("accented letter") << QByteArray("caf\xc3\xa9") << QByteArray("caf\xc3\xa9");
}

void TestText::escapedForTerminal()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, shown);
    QCOMPARE(QByteArray::fromStdString(EscapedForTerminal(Bytes(text))), shown);
}

// No application object is created, as these tests only call functions on text. A test that needs
// an event loop or widgets would need QTEST_MAIN instead.
QTEST_APPLESS_MAIN(TestText)
#include "TestText.moc"
