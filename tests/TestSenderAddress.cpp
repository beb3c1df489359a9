// Who sent a request: trusted proxies given as addresses and networks, IPv4
// clients of an IPv6 socket, several X-Forwarded-For lines, entries that are
// no address; and the groups that the cap per address counts.
#include "net/SenderAddress.h"

#include <QtTest>

using namespace tachyra::server;

namespace {

IpAddress Address(const char* text) { return boost::asio::ip::make_address(text); }

} // namespace

class TestSenderAddress : public QObject {
    Q_OBJECT

private slots:
    void addresses_data();
    void addresses();
    void ranges_data();
    void ranges();
    void sender_data();
    void sender();
    void connectionGroups();
};

void TestSenderAddress::addresses_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("read"); // "" when refused
    QTest::newRow("IPv4") << QByteArray("192.0.2.7") << "192.0.2.7";
    QTest::newRow("IPv6") << QByteArray("2001:db8::1") << "2001:db8::1";
    QTest::newRow("IPv6 in brackets") << QByteArray("[2001:db8::1]") << "2001:db8::1";
    // An IPv4 address mapped into IPv6 comes back as plain IPv4, so both spellings of one client
    // compare equal.
    QTest::newRow("mapped IPv4") << QByteArray("::ffff:127.0.0.1") << "127.0.0.1";
    QTest::newRow("byte 0xff") << QByteArray("\xff") << "";
    QTest::newRow("a name") << QByteArray("localhost") << "";
    QTest::newRow("words") << QByteArray("not an address") << "";
    QTest::newRow("with a port") << QByteArray("192.0.2.7:8080") << "";
    QTest::newRow("with a zone") << QByteArray("fe80::1%eth0") << "";
    // Some older parsers read a leading zero as octal and fill in missing parts, so this row and
    // the next could name different hosts to different programs. Both are refused.
    QTest::newRow("IPv4 with a leading zero") << QByteArray("192.0.2.07") << "";
    QTest::newRow("three parts") << QByteArray("10.1.2") << "";
    QTest::newRow("empty") << QByteArray() << "";
}

void TestSenderAddress::addresses()
{
    QFETCH(QByteArray, text);
    QFETCH(QString, read);
    const std::optional<IpAddress> address = ParseAddress(text.toStdString());
    // A refused text gives a null QString, which compares equal to the "" in the table. An
    // accepted one is compared in its canonical spelling, without brackets or mapping.
    QCOMPARE(address ? QString::fromStdString(address->to_string()) : QString(), read);
}

void TestSenderAddress::ranges_data()
{
    QTest::addColumn<QString>("range");
    QTest::addColumn<QString>("address");
    QTest::addColumn<int>("contains"); // -1: the range is refused

    QTest::newRow("same address") << "127.0.0.1"
                                  << "127.0.0.1" << 1;
    QTest::newRow("mapped peer, IPv4 proxy") << "127.0.0.1"
                                             << "::ffff:127.0.0.1" << 1;
    QTest::newRow("IPv4 peer, mapped proxy") << "::ffff:127.0.0.1"
                                             << "127.0.0.1" << 1;
    QTest::newRow("other address") << "127.0.0.1"
                                   << "127.0.0.2" << 0;
    QTest::newRow("in a /8") << "10.0.0.0/8"
                             << "10.200.3.4" << 1;
    QTest::newRow("mapped, in a /8") << "10.0.0.0/8"
                                     << "::ffff:10.200.3.4" << 1;
    QTest::newRow("outside a /8") << "10.0.0.0/8"
                                  << "11.0.0.1" << 0;
    // With 0 bits there is nothing to compare, but the address family must still match, as the
    // next row shows.
    QTest::newRow("/0 holds every IPv4") << "0.0.0.0/0"
                                         << "203.0.113.9" << 1;
    QTest::newRow("/0 of IPv4 holds no IPv6") << "0.0.0.0/0"
                                              << "2001:db8::1" << 0;
    QTest::newRow("in a /20") << "192.168.16.0/20"
                              << "192.168.31.255" << 1;
    QTest::newRow("outside a /20") << "192.168.16.0/20"
                                   << "192.168.32.0" << 0;
    QTest::newRow("IPv6 network") << "2001:db8::/32"
                                  << "2001:db8:ffff::1" << 1;
    // db8 and db9 differ in the last of the 32 bits compared, the closest miss possible.
    QTest::newRow("outside an IPv6 network") << "2001:db8::/32"
                                             << "2001:db9::1" << 0;
    QTest::newRow("IPv6 loopback") << "::1"
                                   << "::1" << 1;
    QTest::newRow("mapped network") << "::ffff:10.0.0.0/104"
                                    << "10.1.1.1" << 1;
    // A host name is refused, not looked up, even where it would resolve to the very address asked
    // about.
    QTest::newRow("localhost") << "localhost"
                               << "127.0.0.1" << -1;
    QTest::newRow("not an address") << "not an address"
                                    << "127.0.0.1" << -1;
    QTest::newRow("bits past 32") << "10.0.0.0/33"
                                  << "10.0.0.1" << -1;
    QTest::newRow("bits past 128") << "::1/129"
                                   << "::1" << -1;
    QTest::newRow("no bits") << "10.0.0.0/"
                             << "10.0.0.1" << -1;
    QTest::newRow("bits not a number") << "10.0.0.0/x"
                                       << "10.0.0.1" << -1;
    QTest::newRow("empty") << ""
                           << "10.0.0.1" << -1;
}

void TestSenderAddress::ranges()
{
    QFETCH(QString, range);
    QFETCH(QString, address);
    QFETCH(int, contains);
    // Only std::invalid_argument counts as a refusal; an exception of another type leaves the test
    // function uncaught.
    try {
        const AddressRange parsed = AddressRange::Parse(range.toStdString());
        // Reached only when Parse accepted the text, so a row marked -1 fails here before contains
        // is asked.
        QVERIFY2(contains >= 0, "junk was taken");
        QCOMPARE(parsed.contains(Address(address.toLatin1().constData())), contains == 1);
    } catch (const std::invalid_argument& error) {
        QVERIFY2(contains < 0, error.what());
        // The message must quote the range as it was given, so that a bad entry can be found among
        // several.
        QVERIFY(QByteArray(error.what()).contains(range.toUtf8()));
    }
}

void TestSenderAddress::sender_data()
{
    QTest::addColumn<QStringList>("proxies");
    QTest::addColumn<QString>("peer");
    QTest::addColumn<QList<QByteArray>>("forwarded"); // the header's lines
    QTest::addColumn<QString>("sender");              // "" when refused

    const QStringList local{"127.0.0.1"};
    QTest::newRow("no proxy: the peer, header or not")
        << QStringList() << "192.0.2.7" << QList<QByteArray>{"203.0.113.1"} << "192.0.2.7";
    QTest::newRow("untrusted peer's header is not read, even junk")
        << local << "192.0.2.7" << QList<QByteArray>{"\xff"} << "192.0.2.7";
    QTest::newRow("proxy, one entry") << local << "127.0.0.1" << QList<QByteArray>{"203.0.113.1"} << "203.0.113.1";
    QTest::newRow("proxy on an IPv6 socket")
        << local << "::ffff:127.0.0.1" << QList<QByteArray>{"203.0.113.1"} << "203.0.113.1";
    QTest::newRow("proxy, no header: the proxy") << local << "127.0.0.1" << QList<QByteArray>{} << "127.0.0.1";
    // A proxy appends the address it saw, so the list is read from the right. The rightmost entry
    // is the trusted proxy's own; what stands left of it is whatever the client claimed.
    QTest::newRow("client's own entry before the proxy's")
        << local << "127.0.0.1" << QList<QByteArray>{"198.51.100.66, 203.0.113.1"} << "203.0.113.1";
    QTest::newRow("two lines: the last one's entry")
        << local << "127.0.0.1" << QList<QByteArray>{"198.51.100.66", "203.0.113.1"} << "203.0.113.1";
    QTest::newRow("chain of trusted proxies")
        << QStringList{"127.0.0.1", "10.0.0.0/8"} << "127.0.0.1"
        << QList<QByteArray>{"198.51.100.66, 203.0.113.1", "10.1.1.1, 10.2.2.2"} << "203.0.113.1";
    QTest::newRow("every entry trusted: the leftmost") << QStringList{"127.0.0.1", "10.0.0.0/8"} << "127.0.0.1"
                                                       << QList<QByteArray>{"10.1.1.1, 10.2.2.2"} << "10.1.1.1";
    QTest::newRow("mapped entry") << local << "127.0.0.1" << QList<QByteArray>{"::ffff:203.0.113.1"} << "203.0.113.1";
    QTest::newRow("IPv6 entry") << local << "127.0.0.1" << QList<QByteArray>{"[2001:db8::5]"} << "2001:db8::5";
    QTest::newRow("junk left of the sender is not read")
        << local << "127.0.0.1" << QList<QByteArray>{"\xff, not an address, 203.0.113.1"} << "203.0.113.1";
    // Junk where the sender should stand gives no sender at all; falling back to the peer would
    // put the request down to the proxy.
    QTest::newRow("byte 0xff as the sender") << local << "127.0.0.1" << QList<QByteArray>{"\xff"} << "";
    QTest::newRow("a name as the sender") << local << "127.0.0.1" << QList<QByteArray>{"unknown"} << "";
    // The junk is rightmost and so is met first. The good entry to its left does not rescue the
    // header.
    QTest::newRow("junk after a good entry") << local << "127.0.0.1" << QList<QByteArray>{"203.0.113.1, junk"} << "";
    QTest::newRow("empty entries are skipped")
        << local << "127.0.0.1" << QList<QByteArray>{" , 203.0.113.1 ,"} << "203.0.113.1";
}

void TestSenderAddress::sender()
{
    QFETCH(QStringList, proxies);
    QFETCH(QString, peer);
    QFETCH(QList<QByteArray>, forwarded);
    QFETCH(QString, sender);
    TrustedProxies trusted;
    for (const QString& proxy : proxies)
        trusted.add(proxy.toStdString());
    // The views point into the arrays of `forwarded`, which must stay alive and unchanged until
    // sender returns. The length is passed explicitly, so it does not depend on a terminating
    // zero.
    std::vector<std::string_view> lines;
    for (const QByteArray& line : forwarded)
        lines.emplace_back(line.constData(), static_cast<std::size_t>(line.size()));
    const std::optional<IpAddress> found = trusted.sender(Address(peer.toLatin1().constData()), lines);
    QCOMPARE(found ? QString::fromStdString(found->to_string()) : QString(), sender);
}

void TestSenderAddress::connectionGroups()
{
    QCOMPARE(ConnectionGroup(Address("192.0.2.7")), std::string("192.0.2.7"));
    // The mapped form must fall into the plain address's group; otherwise one client could be
    // counted twice, once for each kind of socket.
    QCOMPARE(ConnectionGroup(Address("::ffff:192.0.2.7")), std::string("192.0.2.7"));
    // One host's IPv6 addresses share their /64.
    QCOMPARE(ConnectionGroup(Address("2001:db8:1:2:aaaa::1")), ConnectionGroup(Address("2001:db8:1:2:bbbb::2")));
    // The first four 16-bit parts make up the 64 bits, and the rest is cleared. The fourth part
    // still counts, so 2 and 3 in that place are different groups below.
    QCOMPARE(ConnectionGroup(Address("2001:db8:1:2::1")), std::string("2001:db8:1:2::/64"));
    QVERIFY(ConnectionGroup(Address("2001:db8:1:2::1")) != ConnectionGroup(Address("2001:db8:1:3::1")));
}

QTEST_GUILESS_MAIN(TestSenderAddress)
#include "TestSenderAddress.moc"
