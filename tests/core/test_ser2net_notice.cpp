/*
 * Feeds Ser2netNotice the opening bytes of a connection piece by piece and checks what it passes
 * on against what it keeps back as a notice. Each row gives the pieces, whether finish follows
 * them, and the output expected from each call; kind and text are read once at the end. Output is
 * compared call by call, so the rows pin down when bytes are released as well as which ones.
 */
#include <QtTest>

#include "ser2net_notice.h"

Q_DECLARE_METATYPE(Ser2netNotice::Kind)

class TestSer2netNotice : public QObject
{
    Q_OBJECT

private slots:
    void stream_isPassedOrTakenAsNotice_data();
    void stream_isPassedOrTakenAsNotice();
};

void TestSer2netNotice::stream_isPassedOrTakenAsNotice_data()
{
    QTest::addColumn<QList<QByteArray>>("pieces");
    QTest::addColumn<bool>("ended");
    // What the client gets after each piece (and after the end, when there is one).
    QTest::addColumn<QList<QByteArray>>("passed");
    QTest::addColumn<Ser2netNotice::Kind>("kind");
    QTest::addColumn<QString>("text");

    using K = Ser2netNotice::Kind;
    QTest::newRow("device's answer passes at once") << QList<QByteArray>{"device=StationZelvo;\r\n"} << false
                                                    << QList<QByteArray>{"device=StationZelvo;\r\n"} << K::None << "";
    QTest::newRow("update frame passes at once")
        << QList<QByteArray>{QByteArray::fromHex("a55a80000012")} << false
        << QList<QByteArray>{QByteArray::fromHex("a55a80000012")} << K::None << "";
    // "Po" and "Port" still match the start of "Port already in use"; the "a" of "able;" rules it
    // out, and all nine bytes come out together in the third call.
    QTest::newRow("held while it could be a notice, released when it differs")
        << QList<QByteArray>{"Po", "rt", "able;"} << false << QList<QByteArray>{"", "", "Portable;"} << K::None << "";
    QTest::newRow("busy notice cut in two") << QList<QByteArray>{"Port alre", "ady in use\r\n"} << false
                                            << QList<QByteArray>{"", ""} << K::PortInUse << "Port already in use";
    QTest::newRow("device busy through another connection")
        << QList<QByteArray>{"Port's device already in use\r\n"} << false << QList<QByteArray>{""} << K::PortInUse
        << "Port's device already in use";
    QTest::newRow("open failure with its reason")
        << QList<QByteArray>{"Device open failure: Value or file not found\r\n"} << false << QList<QByteArray>{""}
        << K::DeviceOpenFailure << "Device open failure: Value or file not found";
    // The key is split between the pieces, so masking has to work on the joined line. The value up
    // to ";" becomes "****", while the "x" after it stays.
    QTest::newRow("open failure quoting a password, cut in two")
        << QList<QByteArray>{"Device open failure: mqtt_pa", "ss=c2VjcmV0Yiph;x\r\n"} << false
        << QList<QByteArray>{"", ""} << K::DeviceOpenFailure << "Device open failure: mqtt_pass=****;x";
    QTest::newRow("notice whose line end never came")
        << QList<QByteArray>{"Port already in use"} << true << QList<QByteArray>{"", ""} << K::PortInUse
        << "Port already in use";
    // These seven bytes fit a notice but do not complete one; finish has to hand them back or the
    // client would lose them.
    QTest::newRow("start of a notice, then the end")
        << QList<QByteArray>{"Port al"} << true << QList<QByteArray>{"", "Port al"} << K::None << "";
    QTest::newRow("nothing after a notice is data")
        << QList<QByteArray>{"Port already in use\r\n", "pong;\r\n"} << true << QList<QByteArray>{"", "", ""}
        << K::PortInUse << "Port already in use";
    // Only the start of a connection is watched.
    QTest::newRow("notice text later in the stream is data")
        << QList<QByteArray>{"ok;", "Port already in use\r\n"} << false
        << QList<QByteArray>{"ok;", "Port already in use\r\n"} << K::None << "";
}

void TestSer2netNotice::stream_isPassedOrTakenAsNotice()
{
    QFETCH(QList<QByteArray>, pieces);
    QFETCH(bool, ended);
    QFETCH(QList<QByteArray>, passed);
    QFETCH(Ser2netNotice::Kind, kind);
    QFETCH(QString, text);

    // A new object for each row, because what earlier pieces led to decides how later ones are
    // treated.
    Ser2netNotice notice;
    QList<QByteArray> got;
    for (const QByteArray &piece : pieces)
        got.append(notice.take(piece));
    // finish adds an entry of its own, so rows with ended set expect one more output than they
    // have pieces.
    if (ended)
        got.append(notice.finish());
    QCOMPARE(got, passed);
    QCOMPARE(notice.kind(), kind);
    QCOMPARE(notice.text(), text);
}

QTEST_GUILESS_MAIN(TestSer2netNotice)
#include "test_ser2net_notice.moc"
