#include <QtTest>

#include "telnet_session.h"

namespace {

// Telnet's command bytes, as the fixtures spell them.
constexpr char IAC = char(0xFF);
constexpr char DONT = char(0xFE);
constexpr char DO = char(0xFD);
constexpr char WONT = char(0xFC);
constexpr char WILL = char(0xFB);
constexpr char SB = char(0xFA);
constexpr char SE = char(0xF0);
constexpr char NOP = char(0xF1);
constexpr char BINARY = char(0);
constexpr char ECHO_OPTION = char(1);
constexpr char SGA = char(3);
constexpr char COM_PORT = char(44);

QByteArray bytes(std::initializer_list<char> list)
{
    return QByteArray(list.begin(), int(list.size()));
}

QByteArray com_port_sub(const QByteArray &body)
{
    return bytes({IAC, SB, COM_PORT}) + body + bytes({IAC, SE});
}

// What ser2net's telnet(rfc2217) accepter sends as soon as a client connects.
const QByteArray SER2NET_OPENING =
    bytes({IAC,         WILL, SGA, IAC,    DO,  SGA,  IAC,    WILL, ECHO_OPTION, IAC,     DONT,
           ECHO_OPTION, IAC,  DO,  BINARY, IAC, WILL, BINARY, IAC,  DO,          COM_PORT});
// ser2net's confirmations of 115200 baud, 8 data bits, no parity, 1 stop bit, no flow control.
const QByteArray SER2NET_CONFIRMATIONS = com_port_sub(bytes({101, 0x00, 0x01, char(0xC2), 0x00}))
                                         + com_port_sub(bytes({102, 8})) + com_port_sub(bytes({103, 1}))
                                         + com_port_sub(bytes({104, 1})) + com_port_sub(bytes({105, 1}));

} // namespace

class TestTelnetSession : public QObject
{
    Q_OBJECT

private slots:
    void start_offersBinaryBothWaysAndComPort();
    void ser2netOpening_isAnsweredAndSettingsSent();
    void confirmations_makeSessionReady();
    void refusedComPort_getsNoSettings();
    void receive_keepsDeviceBytesOnly_data();
    void receive_keepsDeviceBytesOnly();
    void send_doublesEvery0xFF();
    void baudRateQuery_isAskedAndEachReplyCounted();
    void confirmation_otherThanAsked_isMismatchNamingBoth_data();
    void confirmation_otherThanAsked_isMismatchNamingBoth();
};

void TestTelnetSession::start_offersBinaryBothWaysAndComPort()
{
    TelnetSession session;
    session.start();
    QCOMPARE(session.take_output(), bytes({IAC, WILL, BINARY, IAC, DO, BINARY, IAC, WILL, COM_PORT}));
    QVERIFY(!session.ready());
}

void TestTelnetSession::ser2netOpening_isAnsweredAndSettingsSent()
{
    TelnetSession session;
    session.start();
    session.take_output();

    QCOMPARE(session.receive(SER2NET_OPENING), QByteArray());
    const QByteArray output = session.take_output();
    // Go-ahead suppressed both ways, no echo from the server (it would come back as the device's
    // bytes), and nothing said again about what was asked already.
    QVERIFY2(output.startsWith(bytes({IAC, DO, SGA, IAC, WILL, SGA, IAC, DONT, ECHO_OPTION})), output.toHex(' '));
    QVERIFY2(!output.contains(bytes({IAC, WILL, BINARY})) && !output.contains(bytes({IAC, DO, BINARY})),
             output.toHex(' '));
    // Then the settings, in one go: 115200 baud (big-endian), 8 bits, no parity, 1 stop bit, no
    // flow control.
    const QByteArray settings = com_port_sub(bytes({1, 0x00, 0x01, char(0xC2), 0x00})) + com_port_sub(bytes({2, 8}))
                                + com_port_sub(bytes({3, 1})) + com_port_sub(bytes({4, 1}))
                                + com_port_sub(bytes({5, 1}));
    QVERIFY2(output.endsWith(settings), output.toHex(' '));
    QVERIFY(session.binary_to_server());
    QVERIFY(session.binary_from_server());
    QVERIFY(session.com_port());
    QVERIFY(!session.ready());

    // The settings go out once, however much more the server says.
    session.receive(bytes({IAC, NOP}));
    QCOMPARE(session.take_output(), QByteArray());
}

void TestTelnetSession::confirmations_makeSessionReady()
{
    TelnetSession session;
    session.start();
    session.receive(SER2NET_OPENING);
    session.take_output();

    // Cut inside a subnegotiation: the rest of it completes it.
    const int cut = SER2NET_CONFIRMATIONS.size() / 2;
    QCOMPARE(session.receive(SER2NET_CONFIRMATIONS.left(cut)), QByteArray());
    QVERIFY(!session.ready());
    // A modem-state notice among them changes nothing.
    QCOMPARE(session.receive(SER2NET_CONFIRMATIONS.mid(cut) + com_port_sub(bytes({107, 0x00}))), QByteArray());
    QVERIFY(session.ready());
    QCOMPARE(session.confirmed().baud_rate.value_or(0), quint32(115200));
    QCOMPARE(int(session.confirmed().data_size.value_or(0)), 8);
    QCOMPARE(int(session.confirmed().parity.value_or(0)), 1);
    QCOMPARE(int(session.confirmed().stop_size.value_or(0)), 1);
    QCOMPARE(int(session.confirmed().control.value_or(0)), 1);
}

void TestTelnetSession::refusedComPort_getsNoSettings()
{
    TelnetSession session;
    session.start();
    session.take_output();
    // A plain telnet server: binary both ways, but no COM port control.
    session.receive(bytes({IAC, DO, BINARY, IAC, WILL, BINARY, IAC, DONT, COM_PORT}));
    QVERIFY(session.binary_to_server());
    QVERIFY(session.binary_from_server());
    QVERIFY(!session.com_port());
    QVERIFY(!session.ready());
    QVERIFY2(!session.take_output().contains(bytes({IAC, SB})), "settings sent to a server that refused them");
}

void TestTelnetSession::receive_keepsDeviceBytesOnly_data()
{
    QTest::addColumn<QList<QByteArray>>("pieces");
    QTest::addColumn<QByteArray>("data");

    QTest::newRow("IAC IAC is one 0xFF") << QList<QByteArray>{bytes({'a', IAC, IAC, 'b'})} << bytes({'a', IAC, 'b'});
    QTest::newRow("IAC IAC cut between two reads")
        << QList<QByteArray>{bytes({'a', IAC}), bytes({IAC, 'b'})} << bytes({'a', IAC, 'b'});
    QTest::newRow("a run of 0xFF") << QList<QByteArray>{bytes({IAC, IAC, IAC, IAC, IAC, IAC})}
                                   << bytes({IAC, IAC, IAC});
    QTest::newRow("NOP taken out") << QList<QByteArray>{bytes({'o', IAC, NOP, 'k'})} << QByteArray("ok");
    QTest::newRow("negotiation inside data")
        << QList<QByteArray>{bytes({'o', IAC, WONT, SGA, 'k'})} << QByteArray("ok");
    QTest::newRow("notice inside data, cut in its middle")
        << QList<QByteArray>{bytes({'o', IAC, SB, COM_PORT, 107}), bytes({0x30, IAC, SE, 'k'})} << QByteArray("ok");
    // Binary mode: CR NUL and CR LF are the device's bytes, not line ends to translate.
    QTest::newRow("CR NUL and CR LF untouched")
        << QList<QByteArray>{bytes({'\r', '\0', '\r', '\n'})} << bytes({'\r', '\0', '\r', '\n'});
}

void TestTelnetSession::receive_keepsDeviceBytesOnly()
{
    QFETCH(QList<QByteArray>, pieces);
    QFETCH(QByteArray, data);

    TelnetSession session;
    session.start();
    session.receive(SER2NET_OPENING + SER2NET_CONFIRMATIONS);
    QByteArray received;
    for (const QByteArray &piece : pieces)
        received += session.receive(piece);
    QCOMPARE(received.toHex(' '), data.toHex(' '));
    QVERIFY(session.error().isEmpty());
}

void TestTelnetSession::send_doublesEvery0xFF()
{
    TelnetSession session;
    session.start();
    session.take_output();
    session.send(bytes({char(0xA5), 0x5A, IAC, 0x00, IAC, IAC}));
    QCOMPARE(session.take_output().toHex(' '),
             bytes({char(0xA5), 0x5A, IAC, IAC, 0x00, IAC, IAC, IAC, IAC}).toHex(' '));
}

// The question a close asks to learn that ser2net has read what came before: SET-BAUDRATE 0.
// Only the server's baud rate replies count, the other settings' do not.
void TestTelnetSession::baudRateQuery_isAskedAndEachReplyCounted()
{
    TelnetSession session;
    session.start();
    session.receive(SER2NET_OPENING + SER2NET_CONFIRMATIONS);
    session.take_output();
    QCOMPARE(session.baud_replies(), 1);

    session.ask_baud_rate();
    QCOMPARE(session.take_output(), com_port_sub(bytes({1, 0, 0, 0, 0})));
    session.receive(com_port_sub(bytes({102, 8})));
    QCOMPARE(session.baud_replies(), 1);
    QCOMPARE(session.receive(bytes({'o', 'k'}) + com_port_sub(bytes({101, 0x00, 0x01, char(0xC2), 0x00}))),
             QByteArray("ok"));
    QCOMPARE(session.baud_replies(), 2);
}

void TestTelnetSession::confirmation_otherThanAsked_isMismatchNamingBoth_data()
{
    QTest::addColumn<QByteArray>("replies");
    QTest::addColumn<QString>("mismatch");

    const QByteArray baud_115200 = com_port_sub(bytes({101, 0x00, 0x01, char(0xC2), 0x00}));
    QTest::newRow("9600 baud") << com_port_sub(bytes({101, 0x00, 0x00, 0x25, char(0x80)}))
                               << "ser2net set the baud rate to 9600, not 115200";
    QTest::newRow("7 data bits") << com_port_sub(bytes({102, 7})) << "ser2net set the data bits to 7, not 8";
    QTest::newRow("even parity") << com_port_sub(bytes({103, 3})) << "ser2net set the parity to even, not none";
    QTest::newRow("a parity RFC 2217 has no name for")
        << com_port_sub(bytes({103, 9})) << "ser2net set the parity to 9, not none";
    QTest::newRow("2 stop bits") << com_port_sub(bytes({104, 2})) << "ser2net set the stop bits to 2, not 1";
    QTest::newRow("1.5 stop bits") << com_port_sub(bytes({104, 3})) << "ser2net set the stop bits to 1.5, not 1";
    QTest::newRow("XON/XOFF flow control")
        << com_port_sub(bytes({105, 2})) << "ser2net set the flow control to XON/XOFF, not none";
    // Only the first difference is told; a right one after it changes nothing.
    QTest::newRow("two differ, then one right")
        << com_port_sub(bytes({102, 7})) + com_port_sub(bytes({103, 2})) + com_port_sub(bytes({102, 8}))
        << "ser2net set the data bits to 7, not 8";
    // The rate a later baud rate query finds in force is held to what was asked too.
    QTest::newRow("rate changed after the settings were confirmed")
        << SER2NET_CONFIRMATIONS + com_port_sub(bytes({101, 0x00, 0x00, 0x4B, 0x00}))
        << "ser2net set the baud rate to 19200, not 115200";
    // SET-CONTROL also answers of BREAK and the modem lines, which were not asked about.
    QTest::newRow("DTR on, not a flow control") << baud_115200 + com_port_sub(bytes({105, 8})) << QString();
    QTest::newRow("all as asked") << SER2NET_CONFIRMATIONS << QString();
}

void TestTelnetSession::confirmation_otherThanAsked_isMismatchNamingBoth()
{
    QFETCH(QByteArray, replies);
    QFETCH(QString, mismatch);

    TelnetSession session;
    session.start();
    session.receive(SER2NET_OPENING);
    session.take_output();
    session.receive(replies);
    QCOMPARE(session.mismatch(), mismatch);
    QVERIFY(session.error().isEmpty());
}

QTEST_GUILESS_MAIN(TestTelnetSession)
#include "test_telnet_session.moc"
