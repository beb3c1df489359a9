// The database a --database value names, and the same value as messages show
// it: a password never appears.
#include "server/Database.h"

#include <QtTest>

using namespace tachyra::server;

class TestServerDatabaseUrl : public QObject {
    Q_OBJECT

private slots:
    void parse_data();
    void parse();
};

void TestServerDatabaseUrl::parse_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<bool>("postgres");
    QTest::addColumn<QString>("location");
    QTest::addColumn<QString>("shown");

    QTest::newRow("sqlite file") << "sqlite:server-data/reports.sqlite" << true << false << "server-data/reports.sqlite"
                                 << "sqlite:server-data/reports.sqlite";
    QTest::newRow("sqlite absolute") << "sqlite:/var/lib/tachyra/r.sqlite" << true << false << "/var/lib/tachyra/r.sqlite"
                                     << "sqlite:/var/lib/tachyra/r.sqlite";
    QTest::newRow("sqlite, no path") << "sqlite:" << false << false << "" << "";
    QTest::newRow("postgresql") << "postgresql://db.example/tachyra" << true << true << "postgresql://db.example/tachyra"
                                << "postgresql://db.example/tachyra";
    QTest::newRow("postgres, short scheme") << "postgres://u@h:5433/t" << true << true << "postgres://u@h:5433/t"
                                            << "postgres://u@h:5433/t";
    QTest::newRow("password in the authority")
        << "postgresql://tachyra:s3cret@db:5432/tachyra?sslmode=verify-full" << true << true
        << "postgresql://tachyra:s3cret@db:5432/tachyra?sslmode=verify-full"
        << "postgresql://tachyra:***@db:5432/tachyra?sslmode=verify-full";
    QTest::newRow("password as a parameter") << "postgresql:///tachyra?host=/run/pg&password=s3cret&user=t" << true << true
                                             << "postgresql:///tachyra?host=/run/pg&password=s3cret&user=t"
                                             << "postgresql:///tachyra?host=/run/pg&password=***&user=t";
    QTest::newRow("socket folder, no password") << "postgresql:///tachyra?host=/tmp/pg" << true << true
                                                << "postgresql:///tachyra?host=/tmp/pg"
                                                << "postgresql:///tachyra?host=/tmp/pg";
    QTest::newRow("a bare path") << "server-data/reports.sqlite" << false << false << "" << "";
    QTest::newRow("another database") << "mysql://u:p@h/db" << false << false << "" << "";
    QTest::newRow("empty") << "" << false << false << "" << "";
}

void TestServerDatabaseUrl::parse()
{
    QFETCH(QString, text);
    QFETCH(bool, valid);
    QFETCH(bool, postgres);
    QFETCH(QString, location);
    QFETCH(QString, shown);
    try {
        const DatabaseUrl url = ParseDatabaseUrl(text.toStdString());
        QVERIFY(valid);
        QCOMPARE(url.kind == DatabaseUrl::Kind::Postgresql, postgres);
        QCOMPARE(QString::fromStdString(url.location), location);
        QCOMPARE(QString::fromStdString(ShownDatabaseUrl(url)), shown);
    } catch (const std::invalid_argument& error) {
        QVERIFY2(!valid, error.what());
        QVERIFY2(!QByteArray(error.what()).contains(":p@"), error.what());
    }
}

QTEST_APPLESS_MAIN(TestServerDatabaseUrl)
#include "TestServerDatabaseUrl.moc"
