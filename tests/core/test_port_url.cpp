/*
 * Checks PortUrl through data tables: what parse makes of a good URL, which refusal it words for a
 * bad one, and how is_url separates URLs from plain port names. Qt Test calls each _data slot
 * first, then runs the slot of the same name once per row, where QFETCH picks the columns up by
 * name. The halves of a pair are tied by slot and column names alone, so a rename in one must be
 * matched in the other. Rows are independent, since parse and is_url are called statically and no
 * fixture is kept.
 */
#include <QtTest>

#include "port_url.h"

// addColumn and QFETCH carry values by their Qt meta-type, so the enum needs one before it can be
// a column.
Q_DECLARE_METATYPE(PortUrl::Scheme)

class TestPortUrl : public QObject
{
    Q_OBJECT

private slots:
    void validUrl_givesSchemeHostAndPort_data();
    void validUrl_givesSchemeHostAndPort();
    void invalidUrl_isRefusedWithItsReason_data();
    void invalidUrl_isRefusedWithItsReason();
    void isUrl_tellsUrlsFromPortNames_data();
    void isUrl_tellsUrlsFromPortNames();
};

void TestPortUrl::validUrl_givesSchemeHostAndPort_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<PortUrl::Scheme>("scheme");
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("port");

    QTest::newRow("raw tcp to a name") << "tcp://site7.example.org:2000" << PortUrl::Scheme::Tcp << "site7.example.org"
                                       << 2000;
    QTest::newRow("rfc2217 to an IPv4 address")
        << "rfc2217://192.168.10.20:4001" << PortUrl::Scheme::Rfc2217 << "192.168.10.20" << 4001;
    // The brackets belong to the URL and not to the host: "[::1]" is expected back as "::1", and
    // the colon after "]" starts the port.
    QTest::newRow("bracketed IPv6 loopback") << "tcp://[::1]:2000" << PortUrl::Scheme::Tcp << "::1" << 2000;
    QTest::newRow("bracketed IPv6 address")
        << "rfc2217://[2001:db8::20]:7000" << PortUrl::Scheme::Rfc2217 << "2001:db8::20" << 7000;
    QTest::newRow("one-label name, lowest port") << "tcp://localhost:1" << PortUrl::Scheme::Tcp << "localhost" << 1;
    QTest::newRow("highest port") << "tcp://h:65535" << PortUrl::Scheme::Tcp << "h" << 65535;
    QTest::newRow("digits and hyphens inside labels")
        << "tcp://mast-07.r2:2001" << PortUrl::Scheme::Tcp << "mast-07.r2" << 2001;
    // A label with letters makes this a name although "10" is all digits; "10.1" in the refusal
    // table has digits only and is held to the IPv4 rules.
    QTest::newRow("name with a numeric label") << "tcp://10.site:2000" << PortUrl::Scheme::Tcp << "10.site" << 2000;
}

void TestPortUrl::validUrl_givesSchemeHostAndPort()
{
    QFETCH(QString, text);
    QFETCH(PortUrl::Scheme, scheme);
    QFETCH(QString, host);
    QFETCH(int, port);

    // Filled beforehand, so the failure message below shows whether parse wrote a reason when it
    // refused a good URL.
    QString error = QStringLiteral("untouched");
    const std::optional<PortUrl> url = PortUrl::parse(text, &error);
    // Has to precede the comparisons: on failure it returns from the slot, so an empty optional is
    // not dereferenced.
    QVERIFY2(url.has_value(), qPrintable(error));
    QCOMPARE(url->scheme, scheme);
    QCOMPARE(url->host, host);
    QCOMPARE(int(url->port), port);
    QCOMPARE(url->text, text);
}

void TestPortUrl::invalidUrl_isRefusedWithItsReason_data()
{
    QTest::addColumn<QString>("text");
    // A fragment of the message, matched with contains, so the wording around it may change.
    QTest::addColumn<QString>("reason");

    QTest::newRow("unknown scheme") << "telnet://h:23"
                                    << "unknown scheme \"telnet\"";
    QTest::newRow("scheme in capitals") << "TCP://h:2000"
                                        << "unknown scheme \"TCP\"";
    QTest::newRow("no port") << "tcp://host"
                             << "no port after the host";
    QTest::newRow("empty port") << "tcp://host:"
                                << "no port after the host";
    // Host and port are both missing here; the expected reason is the host's, so that complaint
    // has to win.
    QTest::newRow("nothing after the scheme") << "rfc2217://"
                                              << "no host before the port";
    QTest::newRow("no host") << "tcp://:2000"
                             << "no host before the port";
    QTest::newRow("port 0") << "tcp://host:0"
                            << "from 1 to 65535, not \"0\"";
    QTest::newRow("port above 65535") << "tcp://host:65536"
                                      << "from 1 to 65535, not \"65536\"";
    // 80 is in range, so the sign alone must cause the refusal.
    QTest::newRow("port with a sign") << "tcp://host:+80"
                                      << "from 1 to 65535, not \"+80\"";
    QTest::newRow("path after the port") << "tcp://host:2000/ttyUSB0"
                                         << "not \"2000/ttyUSB0\"";
    QTest::newRow("user before the host") << "tcp://pi@host:2000"
                                          << "\"pi@host\" is not a host name";
    QTest::newRow("label starting with a hyphen") << "tcp://-mast.org:2000"
                                                  << "\"-mast.org\" is not a host name";
    QTest::newRow("empty label") << "tcp://mast..org:2000"
                                 << "\"mast..org\" is not a host name";
    // One character over the 63 that DNS allows in a label.
    QTest::newRow("label of 64 characters") << "tcp://" + QString(64, 'a') + ".org:2000"
                                            << "is not a host name";
    // Unbracketed, "::1:2000" is itself a valid IPv6 address, so its last colon cannot be told
    // from one that starts a port.
    QTest::newRow("IPv6 without brackets") << "tcp://::1:2000"
                                           << "an IPv6 address goes in brackets";
    QTest::newRow("bracket not closed") << "tcp://[::1:2000"
                                        << "no \"]\" after the IPv6 address";
    QTest::newRow("no port after the brackets") << "tcp://[::1]"
                                                << "no port after the host";
    QTest::newRow("text between bracket and port") << "tcp://[::1]x:2000"
                                                   << "unexpected \"x:2000\" after the host";
    QTest::newRow("IPv4 in brackets") << "tcp://[127.0.0.1]:2000"
                                      << "\"127.0.0.1\" is not an IPv6 address";
    QTest::newRow("IPv6 with a zone") << "tcp://[fe80::1%eth0]:2000"
                                      << "\"fe80::1%eth0\" is not an IPv6 address";
    QTest::newRow("IPv4 short form") << "tcp://10.1:2000"
                                     << "\"10.1\" is not an IPv4 address";
    // Some parsers read a leading zero as octal, which would turn 010 into 8.
    QTest::newRow("IPv4 part with a leading zero") << "tcp://010.0.0.1:2000"
                                                   << "\"010.0.0.1\" is not an IPv4 address";
    QTest::newRow("IPv4 part above 255") << "tcp://192.168.1.256:2000"
                                         << "\"192.168.1.256\" is not an IPv4 address";
}

void TestPortUrl::invalidUrl_isRefusedWithItsReason()
{
    QFETCH(QString, text);
    QFETCH(QString, reason);

    QString error;
    QVERIFY(!PortUrl::parse(text, &error).has_value());
    QVERIFY2(error.contains(reason), qPrintable(error));
    // Without a place for the reason it still refuses.
    QVERIFY(!PortUrl::parse(text).has_value());
}

void TestPortUrl::isUrl_tellsUrlsFromPortNames_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("url");

    QTest::newRow("system name") << "ttyACM0" << false;
    // Slashes alone must not make a URL, or device paths like this one would be refused as
    // malformed URLs.
    QTest::newRow("device path") << "/dev/serial/by-id/usb-StationZelvo_SN42-if00" << false;
    QTest::newRow("tcp URL") << "tcp://h:2000" << true;
    // Meant as a URL, so it fails as one instead of being opened as a device.
    QTest::newRow("unknown scheme") << "ssh://h:22" << true;
}

void TestPortUrl::isUrl_tellsUrlsFromPortNames()
{
    QFETCH(QString, text);
    QFETCH(bool, url);
    QCOMPARE(PortUrl::is_url(text), url);
}

QTEST_GUILESS_MAIN(TestPortUrl)
#include "test_port_url.moc"
