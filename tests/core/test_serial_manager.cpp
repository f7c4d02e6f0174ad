#include <QElapsedTimer>
#include <QSerialPort>
#include <QThread>
#include <QtTest>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <sys/ioctl.h>
#include <unistd.h>

#include "console.h"
#include "console_capture.h"
#include "delayed_call.h"
#include "link_rig.h"

Q_DECLARE_METATYPE(OpenFailure)

namespace {

// Polls bytes_waiting until at least `count` bytes are in or the time is up.
qint64 wait_for_bytes(SerialManager &link, qint64 count, int timeout_ms = 2000)
{
    QElapsedTimer timer;
    timer.start();
    qint64 waiting = link.bytes_waiting();
    while (waiting < count && timer.elapsed() < timeout_ms) {
        QThread::msleep(5);
        waiting = link.bytes_waiting();
    }
    return waiting;
}

// Waits until the system holds at least `count` bytes for the link's port, without taking them in.
bool wait_in_system(SerialManager &link, int count, int timeout_ms = 2000)
{
    QElapsedTimer timer;
    timer.start();
    int pending = 0;
    while (::ioctl(link.connection->handle(), TIOCINQ, &pending) == 0 && pending < count) {
        if (timer.elapsed() >= timeout_ms)
            return false;
        QThread::msleep(5);
    }
    return pending >= count;
}

using LinkOp = std::function<void(SerialManager &)>;

LinkOp link_op(const QString &name)
{
    if (name == "write")
        return [](SerialManager &link) { link.write("#ping?;\n"); };
    if (name == "bytes_waiting")
        return [](SerialManager &link) { link.bytes_waiting(); };
    if (name == "read")
        return [](SerialManager &link) { link.read(1); };
    if (name == "wait_readable")
        return [](SerialManager &link) { link.wait_readable(1000); };
    return [](SerialManager &link) { link.flush(); };
}

void add_op_rows()
{
    QTest::addColumn<QString>("op");
    for (const char *op : {"write", "bytes_waiting", "read", "flush", "wait_readable"})
        QTest::newRow(op) << QString(op);
}

} // namespace

class TestSerialManager : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void debugLog_writesOnlyWhenDebugSet();
    void availablePorts_areSystemNamesInStableOrder();
    void portSource_givesNamesAndDetails();
    void prefetchedPorts_areTakenOnceThenScannedAfresh();
    void ptyPath_connectsWith8N1AndExchangesBytes();
    void nonexistentPath_connectFailsWithOneLineAndEmptyFields();
    void portHeldByAnother_secondOpenFails();
    void failedOpen_causeDecidedByTheLink_data();
    void failedOpen_causeDecidedByTheLink();
    void disconnect_isHarmlessWhenClosedAndTwice();
    void closedLink_opsThrowAtOnce_data();
    void closedLink_opsThrowAtOnce();
    void hungUpDevice_staysConnectedButOpsThrow_data();
    void hungUpDevice_staysConnectedButOpsThrow();
    void waitReadable_data();
    void waitReadable();
    void bytesQtTookInWhileAnEventLoopRan_wakeTheWaitAndComeFirst();
    void readNoMoreThanWaiting_returnsExactlyAtOnce();
    void readMoreThanWaiting_returnsWhenBytesArriveOrAfterTimeout();
    void largeInput_isFullyCountedAndRead();
    void flood_takenInAtMostOneBufferAtATime();
    void writeTheLineNeverTakes_endsSoonAfterACancel();

private:
    // The device started, its link (the link under test) closed.
    std::unique_ptr<LinkRig> rig;
};

void TestSerialManager::init()
{
    rig = std::make_unique<LinkRig>();
    QVERIFY(rig->start(false));
}

void TestSerialManager::cleanup()
{
    rig.reset();
    DEBUG = false;
}

void TestSerialManager::debugLog_writesOnlyWhenDebugSet()
{
    ConsoleCapture capture;
    DEBUG = false;
    debug_log("hidden");
    DEBUG = true;
    debug_log("shown é");
    console_error("to stderr");
    QCOMPARE(capture.out, QStringList{"[DEBUG] shown é"});
    QCOMPARE(capture.err, QStringList{"to stderr"});
}

void TestSerialManager::availablePorts_areSystemNamesInStableOrder()
{
    SerialManager link;
    const QStringList first = link.get_available_ports();
    for (const QString &name : first) {
        QVERIFY(!name.isEmpty());
        QVERIFY2(!name.contains('/'), qPrintable(name));
    }
    QCOMPARE(link.get_available_ports(), first);
    // Listing opens nothing.
    QVERIFY(!link.is_connected());
    QVERIFY(!link.port.has_value());
}

void TestSerialManager::portSource_givesNamesAndDetails()
{
    SerialManager link;
    const PortInfo board{QStringLiteral("ttyACM0"), QStringLiteral("StationZelvo"),
                         QStringLiteral("Maker"),   QStringLiteral("SN42"),
                         quint16(0x0483),           quint16(0x5740)};
    link.port_source = [&board] {
        return QList<PortInfo>{board, PortInfo{QStringLiteral("ttyS0"), {}, {}, {}, {}, {}}};
    };
    QCOMPARE(link.get_available_ports(), (QStringList{"ttyACM0", "ttyS0"}));
    const QList<PortInfo> infos = link.get_port_infos();
    QCOMPARE(infos.size(), 2);
    QCOMPARE(infos.at(0).serial_number, QStringLiteral("SN42"));
    QCOMPARE(infos.at(0).vendor_id.value_or(0), quint16(0x0483));
    QVERIFY(!infos.at(1).vendor_id.has_value());

    // Without a source there is nothing to list.
    link.port_source = nullptr;
    QVERIFY(link.get_available_ports().isEmpty());

    // The system's own enumeration agrees with itself and names no paths.
    SerialManager system;
    QCOMPARE(system.get_available_ports().size(), SerialManager::system_ports().size());
}

void TestSerialManager::prefetchedPorts_areTakenOnceThenScannedAfresh()
{
    SerialManager link;
    const QStringList scanned = link.get_available_ports();

    // A second request while one waits adds no second scan; the list is the same as a scan's.
    SerialManager::prefetch_available_ports();
    SerialManager::prefetch_available_ports();
    SerialManager other;
    QCOMPARE(other.get_available_ports(), scanned);
    // Taken: the next calls scan again, and still agree.
    QCOMPARE(link.get_available_ports(), scanned);
    QCOMPARE(other.get_available_ports(), scanned);
}

void TestSerialManager::ptyPath_connectsWith8N1AndExchangesBytes()
{
    SerialManager &link = rig->serial;
    QVERIFY(rig->open());
    QVERIFY(link.is_connected());
    QCOMPARE(link.port.value_or(QString()), rig->device.port_path());
    QVERIFY(link.connection != nullptr);
    QCOMPARE(link.connection->baudRate(), 115200);
    QCOMPARE(link.connection->dataBits(), QSerialPort::Data8);
    QCOMPARE(link.connection->parity(), QSerialPort::NoParity);
    QCOMPARE(link.connection->stopBits(), QSerialPort::OneStop);
    QCOMPARE(link.connection->flowControl(), QSerialPort::NoFlowControl);

    link.write("#ping?;\n");
    link.flush();
    QVERIFY(rig->device.wait_for_requests(1, 2000));
    QCOMPARE(rig->device.requests().first().raw, QByteArray("#ping?;\n"));
    QCOMPARE(wait_for_bytes(link, 7), qint64(7));
    QCOMPARE(link.read(7), QByteArray("pong;\r\n"));
    QCOMPARE(link.bytes_waiting(), qint64(0));
}

void TestSerialManager::nonexistentPath_connectFailsWithOneLineAndEmptyFields()
{
    ConsoleCapture capture;
    SerialManager link;
    QVERIFY(!link.connect("/dev/does-not-exist-zelvo"));
    QCOMPARE(capture.out.size(), 1);
    QVERIFY2(capture.out.first().startsWith("Connection error: "), qPrintable(capture.out.first()));
    QVERIFY(capture.out.first().size() > QString("Connection error: ").size());
    QVERIFY(!link.port.has_value());
    QVERIFY(link.connection == nullptr);
    QVERIFY(!link.is_connected());
}

void TestSerialManager::portHeldByAnother_secondOpenFails()
{
    SerialManager &holder = rig->serial;
    QVERIFY(rig->open());

    ConsoleCapture capture;
    SerialManager second;
    QVERIFY(!second.connect(rig->device.port_path()));
    QCOMPARE(capture.out.size(), 1);
    QVERIFY(capture.out.first().startsWith("Connection error: "));
    QVERIFY(!second.port.has_value());
    QVERIFY(second.connection == nullptr);

    // The holder's link is untouched by the refused open.
    holder.write("#ping?;\n");
    QCOMPARE(wait_for_bytes(holder, 7), qint64(7));
    QCOMPARE(holder.read(7), QByteArray("pong;\r\n"));
}

// The link decides why an open failed, once, for the window and zelvo-cli alike; a later success
// clears it. (A refused permission and an exclusive holder cannot be met as root.)
void TestSerialManager::failedOpen_causeDecidedByTheLink_data()
{
    QTest::addColumn<QString>("situation");
    QTest::addColumn<OpenFailure>("cause");
    QTest::newRow("no such port") << "missing" << OpenFailure::Gone;
    QTest::newRow("lock file held by another link") << "held" << OpenFailure::Locked;
    QTest::newRow("not a serial port") << "not a tty" << OpenFailure::Other;
}

void TestSerialManager::failedOpen_causeDecidedByTheLink()
{
    QFETCH(QString, situation);
    QFETCH(OpenFailure, cause);
    SerialManager holder;
    QString path = rig->device.port_path();
    if (situation == "missing")
        path = "/dev/does-not-exist-zelvo";
    if (situation == "held")
        QVERIFY(holder.connect(path));
    if (situation == "not a tty")
        path = "/dev/null";

    SerialManager &link = rig->serial;
    link.console = {};
    QVERIFY(!link.connect(path));
    QVERIFY(!link.connect_error.isEmpty());
    QCOMPARE(link.connect_failure, std::optional<OpenFailure>(cause));

    holder.disconnect();
    QVERIFY(link.connect(rig->device.port_path()));
    QVERIFY(link.connect_error.isEmpty());
    QVERIFY(!link.connect_failure.has_value());
}

void TestSerialManager::disconnect_isHarmlessWhenClosedAndTwice()
{
    SerialManager &link = rig->serial;
    link.disconnect();
    QVERIFY(!link.is_connected());

    QVERIFY(link.connect(rig->device.port_path()));
    link.disconnect();
    QVERIFY(!link.is_connected());
    QVERIFY(!link.port.has_value());
    QVERIFY(link.connection == nullptr);
    link.disconnect();
    QVERIFY(!link.port.has_value());
    QVERIFY(link.connection == nullptr);

    // The port was really released: it opens again.
    QVERIFY(link.connect(rig->device.port_path()));
    QVERIFY(link.is_connected());
}

void TestSerialManager::closedLink_opsThrowAtOnce_data()
{
    add_op_rows();
}

void TestSerialManager::closedLink_opsThrowAtOnce()
{
    QFETCH(QString, op);
    SerialManager &link = rig->serial;
    QVERIFY(rig->open());
    link.disconnect();

    QElapsedTimer timer;
    timer.start();
    QVERIFY_THROWS_EXCEPTION(SerialError, link_op(op)(link));
    // "At once": well below the 1 s read time-out.
    QVERIFY(timer.elapsed() < 500);
    QVERIFY(!link.is_connected());
    QVERIFY(link.connection == nullptr);
    // Nothing reached the device.
    QThread::msleep(50);
    QVERIFY(rig->device.requests().isEmpty());
}

void TestSerialManager::hungUpDevice_staysConnectedButOpsThrow_data()
{
    QTest::addColumn<QString>("op");
    QTest::addColumn<int>("hang_up_after_ms"); // 0: before the operation
    for (const char *op : {"write", "bytes_waiting", "read", "flush", "wait_readable"})
        QTest::addRow("%s after the hang-up", op) << QString(op) << 0;
    // The hang-up ends the read's wait for more bytes: Qt then reports an errno an earlier call
    // left, which must not become the failure's text.
    QTest::newRow("read waiting when the line hangs up") << "read more" << 200;
    QTest::newRow("poll when the line hangs up") << "poll" << 200;
    QTest::newRow("blocked waiting for bytes when the line hangs up") << "wait more" << 200;
    // A count right after a wait's read makes no look of its own; the wait after it still finds
    // the hang-up.
    QTest::newRow("waiting, counting and reading when the line hangs up") << "wait loop" << 200;
}

void TestSerialManager::hungUpDevice_staysConnectedButOpsThrow()
{
    QFETCH(QString, op);
    QFETCH(int, hang_up_after_ms);
    SerialManager &link = rig->serial;
    QVERIFY(rig->open());
    if (hang_up_after_ms == 0) {
        rig->device.hang_up();
        QVERIFY(rig->device.is_hung_up());
    } else {
        rig->device.script({{{0, "ab", false}, {hang_up_after_ms, {}, true}}});
        link.write("#ping?;\n");
        QCOMPARE(wait_for_bytes(link, 2), qint64(2));
    }

    QVERIFY(link.is_connected());
    QString message;
    try {
        if (op == "read more") {
            link.read(10);
        } else if (op == "wait more") {
            QCOMPARE(link.read(2), QByteArray("ab"));
            QElapsedTimer clock;
            clock.start();
            link.wait_readable(3000);
            // Ended by the hang-up, not by its time-out.
            QVERIFY2(clock.elapsed() < 2000, qPrintable(QString::number(clock.elapsed())));
        } else if (op == "wait loop") {
            QElapsedTimer clock;
            clock.start();
            while (clock.elapsed() < 3000) {
                if (link.wait_readable(100))
                    link.read(link.bytes_waiting());
            }
        } else if (op == "poll") {
            QElapsedTimer clock;
            clock.start();
            while (clock.elapsed() < 3000) {
                link.bytes_waiting();
                QThread::msleep(1);
            }
        } else {
            link_op(op)(link);
        }
    } catch (const SerialError &e) {
        message = e.text();
    }
    QCOMPARE(message, QString::fromLocal8Bit(std::strerror(EIO)));
    // The failure does not close the port: only disconnect does.
    QVERIFY(link.is_connected());
    link.disconnect();
    QVERIFY(!link.is_connected());
}

void TestSerialManager::waitReadable_data()
{
    // Bytes injected `inject_after_ms` after the wait began (-1: before it; none: -2).
    QTest::addColumn<int>("inject_after_ms");
    QTest::addColumn<int>("timeout_ms");
    QTest::addColumn<bool>("readable");
    QTest::addColumn<int>("at_least_ms");
    QTest::addColumn<int>("below_ms");
    QTest::newRow("bytes already waiting: at once") << -1 << 2000 << true << 0 << 500;
    QTest::newRow("bytes arriving: as soon as they come") << 200 << 2000 << true << 150 << 1500;
    QTest::newRow("nothing: the whole time-out") << -2 << 300 << false << 300 << 2000;
    QTest::newRow("nothing, no time-out: one look") << -2 << 0 << false << 0 << 500;
}

void TestSerialManager::waitReadable()
{
    QFETCH(int, inject_after_ms);
    QFETCH(int, timeout_ms);
    QFETCH(bool, readable);
    QFETCH(int, at_least_ms);
    QFETCH(int, below_ms);
    SerialManager &link = rig->serial;
    QVERIFY(rig->open());
    if (inject_after_ms == -1) {
        // In the system, not yet taken in.
        rig->device.inject("pong;\r\n");
        QVERIFY(wait_in_system(link, 7));
    } else if (inject_after_ms >= 0) {
        rig->device.script({reply::bytes("pong;\r\n", inject_after_ms)});
        link.write("#ping?;\n");
    }
    QElapsedTimer clock;
    clock.start();
    QCOMPARE(link.wait_readable(timeout_ms), readable);
    const qint64 elapsed = clock.elapsed();
    QVERIFY2(elapsed >= at_least_ms && elapsed < below_ms, qPrintable(QString::number(elapsed)));
    QCOMPARE(link.bytes_waiting(), readable ? qint64(7) : qint64(0));
}

void TestSerialManager::bytesQtTookInWhileAnEventLoopRan_wakeTheWaitAndComeFirst()
{
    SerialManager &link = rig->serial;
    QVERIFY(rig->open());
    // The window's event loop lets Qt's notifier read the line into Qt's own buffer, where a wait
    // on the descriptor would never see them.
    rig->device.inject("abc");
    QTRY_VERIFY(link.connection->bytesAvailable() == 3);
    QElapsedTimer clock;
    clock.start();
    QVERIFY(link.wait_readable(2000));
    QVERIFY2(clock.elapsed() < 500, qPrintable(QString::number(clock.elapsed())));
    // What arrives later, in the system, comes behind them.
    rig->device.inject("def");
    QCOMPARE(wait_for_bytes(link, 6), qint64(6));
    QCOMPARE(link.read(6), QByteArray("abcdef"));
}

void TestSerialManager::readNoMoreThanWaiting_returnsExactlyAtOnce()
{
    SerialManager &link = rig->serial;
    QVERIFY(rig->open());
    rig->device.inject("abcdef\r\n");
    QCOMPARE(wait_for_bytes(link, 8), qint64(8));

    QElapsedTimer timer;
    timer.start();
    QCOMPARE(link.read(3), QByteArray("abc"));
    QCOMPARE(link.bytes_waiting(), qint64(5));
    QCOMPARE(link.read(5), QByteArray("def\r\n"));
    QVERIFY(timer.elapsed() < 500);
    QCOMPARE(link.bytes_waiting(), qint64(0));
}

void TestSerialManager::readMoreThanWaiting_returnsWhenBytesArriveOrAfterTimeout()
{
    SerialManager &link = rig->serial;
    QVERIFY(rig->open());

    // The answer comes 200 ms after the request: read waits for it, not for the time-out.
    rig->device.script({reply::bytes("pong;\r\n", 200)});
    link.write("#ping?;\n");
    QElapsedTimer timer;
    timer.start();
    QCOMPARE(link.read(7), QByteArray("pong;\r\n"));
    QVERIFY(timer.elapsed() >= 150);
    QVERIFY(timer.elapsed() < 900);

    // Fewer bytes than asked for come back only once the 1 s time-out ran out.
    rig->device.inject("xy");
    QCOMPARE(wait_for_bytes(link, 2), qint64(2));
    timer.restart();
    QCOMPARE(link.read(10), QByteArray("xy"));
    QVERIFY(timer.elapsed() >= 900);
    QVERIFY(timer.elapsed() < 3000);
}

void TestSerialManager::largeInput_isFullyCountedAndRead()
{
    constexpr int SIZE = 10000; // more than a tty hands out in one read
    QByteArray data(SIZE, Qt::Uninitialized);
    for (int i = 0; i < SIZE; ++i)
        data[i] = char('a' + i % 26);

    SerialManager &link = rig->serial;
    QVERIFY(rig->open());
    rig->device.inject(data);
    QCOMPARE(wait_for_bytes(link, SIZE, 3000), qint64(SIZE));
    QCOMPARE(link.read(SIZE), data);
}

void TestSerialManager::flood_takenInAtMostOneBufferAtATime()
{
    constexpr int SIZE = 1 << 20;
    QByteArray data(SIZE, Qt::Uninitialized);
    for (int i = 0; i < SIZE; ++i)
        data[i] = char(i * 131 / 7);

    SerialManager &link = rig->serial;
    QVERIFY(rig->open());
    rig->device.inject(data);
    QCOMPARE(wait_for_bytes(link, SerialManager::READ_BUFFER_SIZE, 3000), SerialManager::READ_BUFFER_SIZE);
    QCOMPARE(link.connection->readBufferSize(), SerialManager::READ_BUFFER_SIZE);
    // The rest waits in the system, none of it lost, until what was taken in is read.
    QByteArray received;
    QElapsedTimer clock;
    clock.start();
    while (received.size() < SIZE && clock.elapsed() < 10000) {
        const qint64 waiting = link.bytes_waiting();
        QVERIFY2(waiting <= SerialManager::READ_BUFFER_SIZE, qPrintable(QString::number(waiting)));
        received += link.read(waiting);
        if (waiting == 0)
            QThread::msleep(1);
    }
    QCOMPARE(received.size(), qsizetype(SIZE));
    QVERIFY(received == data);
}

void TestSerialManager::writeTheLineNeverTakes_endsSoonAfterACancel()
{
    // A pseudo-terminal whose other side nobody reads: its buffer fills and the write waits.
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    QVERIFY(master >= 0);
    struct Closer
    {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{master};
    QVERIFY(::grantpt(master) == 0 && ::unlockpt(master) == 0);
    SerialManager link;
    link.console = nullptr;
    QVERIFY(link.connect(QString::fromLocal8Bit(::ptsname(master))));

    constexpr int CANCEL_AFTER_MS = 300;
    DelayedCall canceller(CANCEL_AFTER_MS, [&link] { link.cancel(); });
    QString error;
    try {
        link.write(QByteArray(4 * 1024 * 1024, 'x'));
    } catch (const SerialError &e) {
        error = e.text();
    }
    // From the cancel, whenever the canceller got to it: a loaded machine may wake it late.
    const qint64 since_cancel = canceller.ms_since_call();
    QVERIFY(canceller.wait(2000));
    QCOMPARE(error, QStringLiteral("interrupted while writing"));
    // Not over before the cancel, and seen within the slice of the write's wait.
    QVERIFY2(since_cancel >= 0 && since_cancel < 150, qPrintable(QString::number(since_cancel)));
}

QTEST_GUILESS_MAIN(TestSerialManager)
#include "test_serial_manager.moc"
