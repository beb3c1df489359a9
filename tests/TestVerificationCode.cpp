// The keyed checksum at the end of a report, worked out by hand for small
// cases and checked for its shape on the program's own key.
#include "common/Settings.h"
#include "report/VerificationCode.h"

#include <QtTest>

using namespace tachyra;

namespace {

// A 16-character key whose byte sum has the given low 8 bits.
std::string KeyWithLowSum(int low)
{
    std::string key(16, 'A'); // 16 x 65 = 1040, low 8 bits 16
    const int shift = ((low - 16) % 256 + 256) % 256;
    // Spread the shift over the first characters, each staying printable.
    for (int left = shift, i = 0; left > 0; ++i) {
        const int step = left < 57 ? left : 57; // 'A' + 57 = 'z'
        key[static_cast<std::size_t>(i)] = static_cast<char>('A' + step);
        left -= step;
    }
    return key;
}

int KeySumLow(std::string_view key)
{
    int sum = 0;
    for (const char c : key)
        sum += static_cast<unsigned char>(c);
    return sum & 0xFF;
}

std::string Bytes(const QByteArray& bytes)
{
    return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

} // namespace

class TestVerificationCode : public QObject {
    Q_OBJECT

private slots:
    void knownCodes_data();
    void knownCodes();
    void formExampleWithTheProgramsKey();
    void totalShowsLow16Bits();
    void onlyTheKeySumsLowBitsCount();
    void shapeOnTheProgramsKey_data();
    void shapeOnTheProgramsKey();
};

void TestVerificationCode::knownCodes_data()
{
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QString>("code");

    const QByteArray key0 = QByteArray::fromStdString(KeyWithLowSum(0));
    const QByteArray key5 = QByteArray::fromStdString(KeyWithLowSum(5));
    const QByteArray key200 = QByteArray::fromStdString(KeyWithLowSum(200));

    QTest::newRow("empty data") << key5 << QByteArray() << "0000";
    QTest::newRow("empty data, empty key") << QByteArray() << QByteArray() << "0000";
    // Reduced values 5 and 250: pairs 05 FA, total 255.
    QTest::newRow("form example") << key0 << QByteArray("\x05\xFA") << "00FF05FA";
    QTest::newRow("form example, key sum 5") << key5 << QByteArray("\x00\xF5", 2) << "00FF05FA";
    QTest::newRow("single byte") << key0 << QByteArray("A") << "004141";
    QTest::newRow("sum wraps to low 8 bits") << key200 << QByteArray("\x64") << "002C2C";
    QTest::newRow("high bytes enter as bytes") << key0 << QByteArray("\x80\xE9\xFF")
                                               << "0268"
                                                  "80E9FF";
    QTest::newRow("high byte wraps with the key") << key5 << QByteArray("\xFF") << "000404";
    QTest::newRow("NUL is a byte too") << key5 << QByteArray("\0\0", 2) << "000A0505";
    // 17 x 255 = 4335 = 0x10EF: the low 12 bits alone would give 00EF.
    QTest::newRow("total beyond 12 bits")
        << key0 << QByteArray(17, '\xFF') << QString("10EF") + QString("FF").repeated(17);
}

void TestVerificationCode::knownCodes()
{
    QFETCH(QByteArray, key);
    QFETCH(QByteArray, data);
    QFETCH(QString, code);
    QCOMPARE(QString::fromStdString(MakeVerificationCode(Bytes(data), Bytes(key))), code);
}

void TestVerificationCode::formExampleWithTheProgramsKey()
{
    // Data bytes chosen for the built-in key so that the reduced values are 5 and 250.
    const int low = KeySumLow(VerificationKey);
    const std::string data{static_cast<char>((5 - low) & 0xFF), static_cast<char>((250 - low) & 0xFF)};
    QCOMPARE(QString::fromStdString(MakeVerificationCode(data, VerificationKey)), QString("00FF05FA"));
}

void TestVerificationCode::totalShowsLow16Bits()
{
    // 258 reduced values of 255 total 65790 = 0x100FE.
    const std::string key = KeyWithLowSum(0);
    const std::string data(258, '\xFF');
    const std::string code = MakeVerificationCode(data, key);
    QCOMPARE(code.size(), std::size_t(4 + 2 * 258));
    QCOMPARE(QString::fromStdString(code.substr(0, 4)), QString("00FE"));
    for (std::size_t i = 4; i < code.size(); i += 2)
        QCOMPARE(QString::fromStdString(code.substr(i, 2)), QString("FF"));
}

void TestVerificationCode::onlyTheKeySumsLowBitsCount()
{
    // Sums 16 + 256 apart: "A" x 16 and a key with 256 more spread over it.
    const std::string plain(16, 'A');
    std::string heavier = plain;
    for (int i = 0; i < 8; ++i)
        heavier[static_cast<std::size_t>(i)] = static_cast<char>('A' + 32); // 8 x 32 = 256
    QCOMPARE(KeySumLow(plain), KeySumLow(heavier));
    const std::string data = "Chip @ 3.4GHz ( 4C / 8T ) mmx sse;x264 core;encoded 500 frames";
    QCOMPARE(MakeVerificationCode(data, heavier), MakeVerificationCode(data, plain));
    // A key whose low bits differ gives a different code.
    QVERIFY(MakeVerificationCode(data, KeyWithLowSum(KeySumLow(plain) + 1)) != MakeVerificationCode(data, plain));
}

void TestVerificationCode::shapeOnTheProgramsKey_data()
{
    QTest::addColumn<QByteArray>("data");

    QTest::newRow("one byte") << QByteArray("x");
    QTest::newRow("verification input") << QByteArray(
        "Intel Core i7-2600K @ 3.41GHz ( 4C / 8T ) MMX2 SSE2Fast SSSE3 SSE4.2 AVX;"
        "x264 0.164.3095 baf180e;\nencoded 500 frames, 59.73 fps, 30125.61 kb/s");
    QTest::newRow("every byte value") << [] {
        QByteArray all;
        for (int b = 0; b < 256; ++b)
            all.append(static_cast<char>(b));
        return all;
    }();
    QTest::newRow("long") << QByteArray(100000, 'z');
}

void TestVerificationCode::shapeOnTheProgramsKey()
{
    QFETCH(QByteArray, data);
    const std::string code = MakeVerificationCode(Bytes(data), VerificationKey);
    QCOMPARE(code.size(), std::size_t(4 + 2 * data.size()));
    for (const char c : code)
        QVERIFY2((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'), qPrintable(QString(QChar(c))));
    // Every data byte shows as its own pair.
    const int low = KeySumLow(VerificationKey);
    for (qsizetype i = 0; i < data.size(); i += 97) {
        const int reduced = (low + static_cast<unsigned char>(data[i])) & 0xFF;
        QCOMPARE(QString::fromStdString(code.substr(4 + 2 * static_cast<std::size_t>(i), 2)),
                 QString::asprintf("%02X", reduced));
    }
}

QTEST_APPLESS_MAIN(TestVerificationCode)
#include "TestVerificationCode.moc"
