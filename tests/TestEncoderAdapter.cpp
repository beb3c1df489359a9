// The encoder adapter of the program folder: it runs the stock encoder found
// when the build was made, whatever PATH holds, and drops the option that
// only patched builds know.
#include "support/TempFolder.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QtTest/QtTest>

#include <filesystem>

using namespace tachyra::test;

namespace {

// Asks the stock encoder for its version directly, then runs the adapter under several PATH values
// and expects the same text each time. initTestCase comes first and leaves the reference text in
// stockVersion_; if it skips, Qt Test skips the data rows too. Both sides go through Run, whose
// Answer keeps an exit code of -1 when the program did not start, crashed or ran out of time.
struct Answer {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

Answer Run(const QString& program, const QStringList& arguments, const QString& path)
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("PATH"), path);
    process.setProcessEnvironment(env);
    process.start(program, arguments);
    Answer answer;
    // False also when the program never started. The Answer then goes back with its defaults, and
    // the second wait lets a killed child end before `process` is destroyed.
    if (!process.waitForFinished(30000)) {
        process.kill();
        process.waitForFinished();
        return answer;
    }
    answer.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    answer.out = process.readAllStandardOutput();
    answer.err = process.readAllStandardError();
    return answer;
}

} // namespace

class TestEncoderAdapter : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void runsTheStockEncoderWhateverPathHolds_data();
    void runsTheStockEncoderWhateverPathHolds();

private:
    QString stockVersion_;
};

void TestEncoderAdapter::initTestCase()
{
    if (QByteArray(TACHYRA_STOCK_ENCODER).isEmpty())
        QSKIP("no stock x264 encoder was found when the build was configured");
    const Answer stock =
        Run(QStringLiteral(TACHYRA_STOCK_ENCODER), {QStringLiteral("--version")}, QStringLiteral("/usr/bin:/bin"));
    QCOMPARE(stock.exitCode, 0);
    stockVersion_ = QString::fromLocal8Bit(stock.out);
    // Without this check, a stock encoder that printed nothing would let an adapter that prints
    // nothing pass.
    QVERIFY(stockVersion_.startsWith(QStringLiteral("x264 ")));
}

void TestEncoderAdapter::runsTheStockEncoderWhateverPathHolds_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("fakeFirstOnPath");
    const QStringList version{QStringLiteral("--version")};
    // The value is an argument of its own, so the adapter has to drop two items and still pass
    // --version on.
    const QStringList patchedOption{QStringLiteral("--demuxer-threads"), QStringLiteral("4"),
                                    QStringLiteral("--version")};
    QTest::newRow("another x264 first on PATH") << version << true;
    QTest::newRow("no x264 on PATH at all") << version << false;
    QTest::newRow("the patched builds' option and its value dropped") << patchedOption << true;
}

void TestEncoderAdapter::runsTheStockEncoderWhateverPathHolds()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, fakeFirstOnPath);
    TempFolder folder;
    std::filesystem::create_directories(folder.file("bin"));
    // Named x264 so that a lookup by name would find it. The rows with false get the copy too, but
    // their PATH names a folder that is not created.
    std::filesystem::copy_file(FakeEncoderPath(), folder.file("bin/x264"));
    const QString path = fakeFirstOnPath ? QString::fromStdString(folder.file("bin")) + QStringLiteral(":/usr/bin:/bin")
                                         : QString::fromStdString(folder.file("nothing-here"));

    const Answer adapter = Run(QStringLiteral(TACHYRA_ENCODER_ADAPTER), arguments, path);
    QVERIFY2(adapter.exitCode == 0, adapter.err.constData());
    QCOMPARE(QString::fromLocal8Bit(adapter.out), stockVersion_);
}

QTEST_GUILESS_MAIN(TestEncoderAdapter)
#include "TestEncoderAdapter.moc"
