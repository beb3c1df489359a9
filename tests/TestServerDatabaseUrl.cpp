// The database a --database value names, and the same value as messages show
// it: a password never appears. And the statements' parameter markers as a
// PostgreSQL database is handed them.
#include "storage/Database.h"
#include "storage/PostgresConnection.h"

#include <QtTest>

using namespace tachyra::server;

// Runs tables of strings through ParseDatabaseUrl, ShownDatabaseUrl and PostgresMarkers, without
// opening a database. Qt Test pairs each slot with the _data slot of the same name and runs it
// once per row, handing over the columns by name. In the first table a value is parsed and the
// result is turned back into the text for messages; a refused value has to arrive as
// std::invalid_argument. The second table compares rewritten SQL as whole strings, so a change
// outside the markers fails too.
class TestServerDatabaseUrl : public QObject {
    Q_OBJECT

private slots:
    void parse_data();
    void parse();
    void markers_data();
    void markers();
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
    // With no path after the scheme there is no file to open, so the value is refused. On refused
    // rows the last three columns go unread, because the parser throws first.
    QTest::newRow("sqlite, no path") << "sqlite:" << false << false << ""
                                     << "";
    // Unlike the sqlite rows, where the location is what follows "sqlite:", a PostgreSQL location
    // stays the whole URL, scheme included.
    QTest::newRow("postgresql") << "postgresql://db.example/tachyra" << true << true << "postgresql://db.example/tachyra"
                                << "postgresql://db.example/tachyra";
    QTest::newRow("postgres, short scheme") << "postgres://u@h:5433/t" << true << true << "postgres://u@h:5433/t"
                                            << "postgres://u@h:5433/t";
    // The location keeps the real password, which is needed to connect; only the shown form has
    // *** in its place, with user, host, port and parameters unchanged.
    QTest::newRow("password in the authority")
        << "postgresql://tachyra:s3cret@db:5432/tachyra?sslmode=verify-full" << true << true
        << "postgresql://tachyra:s3cret@db:5432/tachyra?sslmode=verify-full"
        << "postgresql://tachyra:***@db:5432/tachyra?sslmode=verify-full";
    // Masking has to stop at the next "&": "&user=t" after the password is still shown.
    QTest::newRow("password as a parameter") << "postgresql:///tachyra?host=/run/pg&password=s3cret&user=t" << true
                                             << true << "postgresql:///tachyra?host=/run/pg&password=s3cret&user=t"
                                             << "postgresql:///tachyra?host=/run/pg&password=***&user=t";
    QTest::newRow("socket folder, no password")
        << "postgresql:///tachyra?host=/tmp/pg" << true << true << "postgresql:///tachyra?host=/tmp/pg"
        << "postgresql:///tachyra?host=/tmp/pg";
    QTest::newRow("a bare path") << "server-data/reports.sqlite" << false << false << ""
                                 << "";
    // This is the refused row that carries a password, so it is the one that puts the ":p@" check
    // in parse() to work.
    QTest::newRow("another database") << "mysql://u:p@h/db" << false << false << ""
                                      << "";
    QTest::newRow("empty") << "" << false << false << ""
                           << "";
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
        // Reached only if nothing was thrown, so a row that should be refused fails here.
        QVERIFY(valid);
        QCOMPARE(url.kind == DatabaseUrl::Kind::Postgresql, postgres);
        QCOMPARE(QString::fromStdString(url.location), location);
        QCOMPARE(QString::fromStdString(ShownDatabaseUrl(url)), shown);
    } catch (const std::invalid_argument& error) {
        QVERIFY2(!valid, error.what());
        QVERIFY2(!QByteArray(error.what()).contains(":p@"), error.what());
    }
}

void TestServerDatabaseUrl::markers_data()
{
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QString>("postgres");

    QTest::newRow("one") << "DELETE FROM votes WHERE day < ?1"
                         << "DELETE FROM votes WHERE day < $1";
    QTest::newRow("the same twice") << "UPDATE t SET v = ?1 WHERE v < ?1"
                                    << "UPDATE t SET v = $1 WHERE v < $1";
    // The number is carried over whole: ?10 becomes $10 and is not taken for ?1 followed by a 0.
    QTest::newRow("two digits") << "VALUES (?9, ?10, ?13)"
                                << "VALUES ($9, $10, $13)";
    QTest::newRow("a cast after it") << "SET hidden = ?2::bigint"
                                     << "SET hidden = $2::bigint";
    QTest::newRow("already PostgreSQL's") << "WHERE id = $1 AND x = ?2"
                                          << "WHERE id = $1 AND x = $2";
    QTest::newRow("in a literal") << "WHERE held = '?1' AND id = ?1"
                                  << "WHERE held = '?1' AND id = $1";
    // A doubled quote does not end the literal: the ?1 after it'' is still text, and only the ?2
    // past the closing quote is a marker.
    QTest::newRow("literal with a quote in it") << "WHERE a = 'it''s ?1' AND b = ?2"
                                                << "WHERE a = 'it''s ?1' AND b = $2";
    QTest::newRow("in a quoted name") << "SELECT \"a?1\" FROM t WHERE b = ?1"
                                      << "SELECT \"a?1\" FROM t WHERE b = $1";
    // A lone ? can be an operator in PostgreSQL, and parameters are numbered from 1, so neither it
    // nor ?0 is rewritten. The empty literal in front must also count as closed.
    QTest::newRow("no number after it") << "SELECT '' WHERE a ? 'k' AND b = ?0"
                                        << "SELECT '' WHERE a ? 'k' AND b = ?0";
    // The text ends right at the ?, so looking for a digit after it must cope with there being
    // none.
    QTest::newRow("at the end") << "LIMIT ?"
                                << "LIMIT ?";
}

void TestServerDatabaseUrl::markers()
{
    QFETCH(QString, sql);
    QFETCH(QString, postgres);
    QCOMPARE(QString::fromStdString(PostgresMarkers(sql.toStdString())), postgres);
}

QTEST_APPLESS_MAIN(TestServerDatabaseUrl)
#include "TestServerDatabaseUrl.moc"
