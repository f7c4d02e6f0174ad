// Faults of the link at each point of a firmware upload started from the window: whatever the
// device does, the upload ends, APPLY never follows a failed step, the window settles in a state
// that matches its link, and a healthy device can be connected afterwards.
//
// The rows are split into groups (FAULT_MATRIX_POINTS) so that the slow ones, which sit through
// INIT's 15 s wait, run in an executable of their own beside the others.

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QTimer>
#include <QtTest>

#include <zlib.h>

#include <memory>
#include <mutex>

#include "console_capture.h"
#include "debug_tab.h"
#include "main_window.h"
#include "modal_closer.h"
#include "ota_manager.h"
#include "ota_tab.h"
#include "simulated_device.h"
#include "widgets/progress_button.h"
#include "window_fixture.h"

namespace {

// Five chunks; the middle one starts at 2048.
constexpr int IMAGE_SIZE = 5000;
constexpr quint32 MIDDLE_OFFSET = 2 * CHUNK_SIZE;
// Step time-outs of the upload, for answers that come just too late.
constexpr int CHUNK_TIMEOUT_MS = 2000;
constexpr int VERIFY_TIMEOUT_MS = 5000;
constexpr int LATE_BY_MS = 400;
// After VERIFY's OK, before the host reads it (no sooner than 200 ms on) and writes APPLY.
constexpr int AFTER_OK_MS = 50;
constexpr int BURST_GAP_MS = 60;
constexpr int FLOOD_SIZE = 1 << 20;
// Longest upload: INIT's 15 s wait plus four chunks.
constexpr int UPLOAD_WAIT_MS = 25000;
// The watchdog's first ping after the upload, plus its answer time.
constexpr int SETTLE_WAIT_MS = 6000;

// Junk with invalid UTF-8 that never begins a frame.
const QByteArray GARBAGE = QByteArrayLiteral("\xff\xfe"
                                             "no\x80ise\xc3;\r\n");

enum class Point { Init, FirstChunk, MiddleChunk, Verify, BeforeApply };
enum class Fault { HangUp, Silence, Late, Garbage, Bursts, Flood, BadCheck, StrayByte, TwoFrames };
// How the window ends up once the watchdog has had its say.
enum class End { Connected, Disconnected, Either };

const char *point_group(Point point)
{
    switch (point) {
    case Point::Init:
        return "init";
    case Point::FirstChunk:
    case Point::MiddleChunk:
        return "chunk";
    case Point::Verify:
    case Point::BeforeApply:
        return "verify";
    }
    return "";
}

bool in_this_build(Point point)
{
#ifdef FAULT_MATRIX_POINTS
    return QString::fromLatin1(FAULT_MATRIX_POINTS).split(QLatin1Char(',')).contains(QLatin1String(point_group(point)));
#else
    Q_UNUSED(point);
    return true;
#endif
}

quint32 le32(const QByteArray &bytes, int at)
{
    const auto byte = [&](int i) { return quint32(quint8(bytes.at(at + i))); };
    return byte(0) | byte(1) << 8 | byte(2) << 16 | byte(3) << 24;
}

bool is_frame(const Request &request, quint8 cmd)
{
    return request.kind == Request::Frame && request.cmd == cmd;
}

bool at_point(const Request &request, Point point)
{
    switch (point) {
    case Point::Init:
        return is_frame(request, OTA_CMD_INIT);
    case Point::FirstChunk:
        return is_frame(request, OTA_CMD_CHUNK) && le32(request.payload, 0) == 0;
    case Point::MiddleChunk:
        return is_frame(request, OTA_CMD_CHUNK) && le32(request.payload, 0) == MIDDLE_OFFSET;
    case Point::Verify:
    case Point::BeforeApply:
        return is_frame(request, OTA_CMD_VERIFY);
    }
    return false;
}

QByteArray make_image()
{
    QByteArray image(IMAGE_SIZE, Qt::Uninitialized);
    for (int i = 0; i < IMAGE_SIZE; ++i)
        image[i] = char(i * 13 + 5);
    return image;
}

// The device's firmware receiver, answering every update frame itself: a fault that still
// carries a good answer (bursts, two frames) then lets the upload run on to its end, which the
// simulator's own receiver could not do once a hook has taken one of its requests. After APPLY
// the device reboots and answers nothing at all.
struct Receiver
{
    std::mutex mutex;
    quint32 size = 0;
    quint32 crc = 0;
    QByteArray image;
    bool rebooting = false;

    // The good answer's code and payload, with the receiver's state updated.
    std::pair<quint8, QByteArray> answer(const Request &request)
    {
        const QByteArray &p = request.payload;
        switch (request.cmd) {
        case OTA_CMD_INIT:
            size = le32(p, 0);
            crc = le32(p, 4);
            image = QByteArray(int(size), '\0');
            return {OTA_RESP_OK, {}};
        case OTA_CMD_CHUNK: {
            const quint32 offset = le32(p, 0);
            const QByteArray bytes = p.mid(6);
            image.replace(int(offset), bytes.size(), bytes);
            const int percent = int((quint64(offset) + bytes.size()) * 100 / size);
            return {OTA_RESP_PROGRESS, QByteArray(1, char(percent))};
        }
        case OTA_CMD_VERIFY: {
            const auto actual =
                quint32(crc32(0L, reinterpret_cast<const Bytef *>(image.constData()), uInt(image.size())));
            return {actual == crc ? OTA_RESP_OK : OTA_RESP_ERROR, {}};
        }
        default:
            return {OTA_RESP_ERROR, {}};
        }
    }
};

Reply good_then(const QByteArray &good, const Reply &after)
{
    Reply steps = reply::bytes(good);
    steps += after;
    return steps;
}

Reply faulted(Fault fault, Point point, quint8 code, const QByteArray &payload)
{
    const QByteArray good = reply::frame(code, payload);
    if (point == Point::BeforeApply) {
        // The answer is right; the fault follows it before APPLY goes out. A hang-up cannot be
        // queued here: closing the line drops the OK still in it, so the test hangs up itself
        // once the OK has been read.
        switch (fault) {
        case Fault::Garbage:
            return good_then(good, reply::bytes(GARBAGE, AFTER_OK_MS));
        case Fault::Flood: {
            Reply flood = reply::flood(FLOOD_SIZE);
            flood.first().delay_ms = AFTER_OK_MS;
            return good_then(good, flood);
        }
        default:
            return reply::bytes(good);
        }
    }
    switch (fault) {
    case Fault::HangUp:
        return reply::hang_up();
    case Fault::Silence:
        return reply::silence();
    case Fault::Late:
        return reply::bytes(good, (point == Point::Verify ? VERIFY_TIMEOUT_MS : CHUNK_TIMEOUT_MS) + LATE_BY_MS);
    case Fault::Garbage:
        return reply::bytes(GARBAGE);
    case Fault::Bursts:
        return reply::bursts(good, int(good.size()), BURST_GAP_MS);
    case Fault::Flood:
        return reply::flood(FLOOD_SIZE);
    case Fault::BadCheck:
        return reply::bytes(reply::frame(code, payload, false));
    case Fault::StrayByte:
        return reply::bytes(QByteArray(1, '\0') + good);
    case Fault::TwoFrames:
        return reply::bytes(good + reply::frame(OTA_RESP_ERROR));
    }
    return reply::silence();
}

int count_frames(const QList<Request> &requests, quint8 cmd)
{
    int n = 0;
    for (const Request &request : requests)
        n += is_frame(request, cmd) ? 1 : 0;
    return n;
}

} // namespace

Q_DECLARE_METATYPE(Point)
Q_DECLARE_METATYPE(Fault)
Q_DECLARE_METATYPE(End)

class TestFaultMatrixOta : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void uploadFault_endsCleanlyAndWindowRecovers_data();
    void uploadFault_endsCleanlyAndWindowRecovers();

private:
    QStringList log_lines() const { return win->ota_tab->logs->toPlainText().split(QLatin1Char('\n')); }

    std::unique_ptr<ConsoleCapture> console;
    std::unique_ptr<SimulatedDevice> dev;
    std::unique_ptr<MainWindow> win;
    std::unique_ptr<ModalCloser> closer;
    std::unique_ptr<QTemporaryDir> dir;
};

void TestFaultMatrixOta::init()
{
    console = std::make_unique<ConsoleCapture>();
    dev = std::make_unique<SimulatedDevice>();
    QVERIFY(dev->start());
    win = std::make_unique<MainWindow>();
    win->show();
    win->debug_tab->enable_logging->setChecked(true);
    closer = std::make_unique<ModalCloser>();
    dir = std::make_unique<QTemporaryDir>();
    QVERIFY(dir->isValid());
}

void TestFaultMatrixOta::cleanup()
{
    closer.reset();
    win.reset();
    dev.reset();
    dir.reset();
    console.reset();
}

void TestFaultMatrixOta::uploadFault_endsCleanlyAndWindowRecovers_data()
{
    QTest::addColumn<Point>("point");
    QTest::addColumn<Fault>("fault");
    QTest::addColumn<bool>("success");
    // The upload's failure line; empty for a link failure, whose text comes from the system.
    QTest::addColumn<QString>("failure_line");
    QTest::addColumn<End>("end");

    const auto row = [](const char *name, Point point, Fault fault, bool success, const QString &line, End end) {
        if (in_this_build(point))
            QTest::newRow(name) << point << fault << success << line << end;
    };
    const QString init_failed = QStringLiteral("ERROR: INIT failed");
    const QString first_failed = QStringLiteral("ERROR: CHUNK failed at offset 0");
    const QString middle_failed = QStringLiteral("ERROR: CHUNK failed at offset %1").arg(MIDDLE_OFFSET);
    const QString verify_failed = QStringLiteral("ERROR: Verification failed");
    const QString link = QString();
    using P = Point;
    using F = Fault;
    using E = End;

    // A late answer at INIT would come after 15 s of silence: the silence row covers the wait,
    // the chunk and VERIFY rows what the late frame does to the next exchange.
    row("hang-up at INIT", P::Init, F::HangUp, false, link, E::Disconnected);
    row("silence at INIT", P::Init, F::Silence, false, init_failed, E::Connected);
    row("garbage at INIT", P::Init, F::Garbage, false, init_failed, E::Connected);
    row("bursts at INIT", P::Init, F::Bursts, true, {}, E::Disconnected);
    row("flood at INIT", P::Init, F::Flood, false, init_failed, E::Either);
    row("wrong check byte at INIT", P::Init, F::BadCheck, false, init_failed, E::Connected);
    row("stray byte at INIT", P::Init, F::StrayByte, false, init_failed, E::Connected);
    row("two frames at INIT", P::Init, F::TwoFrames, true, {}, E::Disconnected);

    row("hang-up at chunk 0", P::FirstChunk, F::HangUp, false, link, E::Disconnected);
    row("silence at chunk 0", P::FirstChunk, F::Silence, false, first_failed, E::Connected);
    row("late answer at chunk 0", P::FirstChunk, F::Late, false, first_failed, E::Disconnected);
    row("garbage at chunk 0", P::FirstChunk, F::Garbage, false, first_failed, E::Connected);
    row("bursts at chunk 0", P::FirstChunk, F::Bursts, true, {}, E::Disconnected);
    row("flood at chunk 0", P::FirstChunk, F::Flood, false, first_failed, E::Either);
    row("wrong check byte at chunk 0", P::FirstChunk, F::BadCheck, false, first_failed, E::Connected);
    row("stray byte at chunk 0", P::FirstChunk, F::StrayByte, false, first_failed, E::Connected);
    row("two frames at chunk 0", P::FirstChunk, F::TwoFrames, true, {}, E::Disconnected);

    row("hang-up at middle chunk", P::MiddleChunk, F::HangUp, false, link, E::Disconnected);
    row("silence at middle chunk", P::MiddleChunk, F::Silence, false, middle_failed, E::Connected);
    row("late answer at middle chunk", P::MiddleChunk, F::Late, false, middle_failed, E::Disconnected);
    row("garbage at middle chunk", P::MiddleChunk, F::Garbage, false, middle_failed, E::Connected);
    row("bursts at middle chunk", P::MiddleChunk, F::Bursts, true, {}, E::Disconnected);
    row("flood at middle chunk", P::MiddleChunk, F::Flood, false, middle_failed, E::Either);
    row("wrong check byte at middle chunk", P::MiddleChunk, F::BadCheck, false, middle_failed, E::Connected);
    row("stray byte at middle chunk", P::MiddleChunk, F::StrayByte, false, middle_failed, E::Connected);
    row("two frames at middle chunk", P::MiddleChunk, F::TwoFrames, true, {}, E::Disconnected);

    row("hang-up at VERIFY", P::Verify, F::HangUp, false, link, E::Disconnected);
    row("silence at VERIFY", P::Verify, F::Silence, false, verify_failed, E::Connected);
    row("late answer at VERIFY", P::Verify, F::Late, false, verify_failed, E::Disconnected);
    row("garbage at VERIFY", P::Verify, F::Garbage, false, verify_failed, E::Connected);
    row("bursts at VERIFY", P::Verify, F::Bursts, true, {}, E::Disconnected);
    row("flood at VERIFY", P::Verify, F::Flood, false, verify_failed, E::Either);
    row("wrong check byte at VERIFY", P::Verify, F::BadCheck, false, verify_failed, E::Connected);
    row("stray byte at VERIFY", P::Verify, F::StrayByte, false, verify_failed, E::Connected);
    row("two frames at VERIFY", P::Verify, F::TwoFrames, true, {}, E::Disconnected);

    // After VERIFY's OK nothing is awaited, so silence, late answers, split or extra frames have
    // nothing to act on there; what can still hurt is the link going away or junk piling up.
    row("hang-up before APPLY", P::BeforeApply, F::HangUp, false, link, E::Disconnected);
    row("garbage before APPLY", P::BeforeApply, F::Garbage, true, {}, E::Disconnected);
    row("flood before APPLY", P::BeforeApply, F::Flood, true, {}, E::Disconnected);
}

void TestFaultMatrixOta::uploadFault_endsCleanlyAndWindowRecovers()
{
    QFETCH(Point, point);
    QFETCH(Fault, fault);
    QFETCH(bool, success);
    QFETCH(QString, failure_line);
    QFETCH(End, end);

    auto receiver = std::make_shared<Receiver>();
    dev->set_hook([receiver, point, fault](const Request &request, int) -> std::optional<Reply> {
        std::lock_guard<std::mutex> lock(receiver->mutex);
        if (receiver->rebooting)
            return reply::silence();
        if (request.kind != Request::Frame)
            return std::nullopt; // the configuration protocol stays with the simulator
        if (request.cmd == OTA_CMD_APPLY) {
            receiver->rebooting = true;
            return reply::silence();
        }
        const auto [code, payload] = receiver->answer(request);
        if (at_point(request, point))
            return faulted(fault, point, code, payload);
        return reply::bytes(reply::frame(code, payload));
    });
    window_fixture::click_connect(*win, dev->port_path());
    QVERIFY(window_fixture::looks_connected(*win));

    const QByteArray image = make_image();
    const QString path = dir->filePath(QStringLiteral("fw.bin"));
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(image), qint64(image.size()));
    }
    win->ota_tab->file_picker = [path] { return path; };
    win->ota_tab->select_btn->click();

    // Unplugged between VERIFY's OK and APPLY: the log callback pumps events right there.
    QTimer unplug;
    if (point == Point::BeforeApply && fault == Fault::HangUp) {
        connect(&unplug, &QTimer::timeout, this, [this] {
            if (!dev->is_hung_up() && log_lines().contains(QStringLiteral("Verification OK")))
                dev->hang_up();
        });
        unplug.start(0);
    }

    QSignalSpy finished(win->ota_tab, &OTATab::ota_finished);
    QVERIFY(finished.isValid());
    dev->clear_requests();
    win->ota_tab->upload_btn->click();
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, UPLOAD_WAIT_MS);
    QCOMPARE(finished.at(0).at(0).toBool(), success);

    const QStringList lines = log_lines();
    if (point == Point::BeforeApply)
        QVERIFY(lines.contains(QStringLiteral("Verification OK")));
    if (success) {
        QCOMPARE(lines.last(), QStringLiteral("💡 The device will disconnect automatically"));
        QVERIFY(lines.contains(QStringLiteral("Firmware applied, device rebooting...")));
        QCOMPARE(win->ota_tab->status_label->text(), QStringLiteral("Upload successful!"));
        std::lock_guard<std::mutex> lock(receiver->mutex);
        QCOMPARE(receiver->image, image);
    } else {
        QCOMPARE(lines.last(), QStringLiteral("❌ Firmware upload failed"));
        const QString reason = lines.at(lines.size() - 2);
        if (failure_line.isEmpty()) {
            // The link's own failure, with the system's text, in place of a step's line.
            QVERIFY2(reason.startsWith(QLatin1String("ERROR: ")) && reason.size() > 7, qPrintable(reason));
        } else {
            QCOMPARE(reason, failure_line);
        }
        QCOMPARE(win->ota_tab->status_label->text(), QStringLiteral("Upload failed"));
        QCOMPARE(win->ota_tab->upload_btn->progress(), 0);
    }
    QVERIFY(win->ota_tab->upload_btn->isEnabled());

    // Nothing follows a failed step on the link: no further frame at all, and never APPLY.
    const QList<Request> sent = dev->requests();
    QCOMPARE(count_frames(sent, OTA_CMD_APPLY), success ? 1 : 0);
    if (!success && fault != Fault::HangUp) {
        int faulted_at = -1;
        for (int i = 0; i < sent.size(); ++i) {
            if (at_point(sent.at(i), point))
                faulted_at = i;
        }
        QVERIFY(faulted_at >= 0);
        for (int i = faulted_at + 1; i < sent.size(); ++i)
            QVERIFY2(sent.at(i).kind != Request::Frame, qPrintable(QString::number(i)));
    }

    // The watchdog comes back and has its say: its first ping, or the disconnect it caused.
    const int pings_before = dev->commands().count(QStringLiteral("ping?"));
    QTRY_VERIFY_WITH_TIMEOUT(!win->serial_manager.is_connected()
                                 || dev->commands().count(QStringLiteral("ping?")) > pings_before,
                             SETTLE_WAIT_MS);
    QTRY_COMPARE_WITH_TIMEOUT(window_fixture::state_mismatch(*win), QString(), 3000);
    if (end == End::Connected)
        QVERIFY(win->serial_manager.is_connected());
    else if (end == End::Disconnected)
        QVERIFY(!win->serial_manager.is_connected());
    QCOMPARE(closer->titles(), QStringList());

    // The window is usable again: a fresh, healthy device connects.
    if (win->serial_manager.is_connected())
        win->connect_btn->click();
    QVERIFY(!win->serial_manager.is_connected());
    SimulatedDevice healthy;
    QVERIFY(healthy.start());
    window_fixture::click_connect(*win, healthy.port_path());
    QVERIFY(window_fixture::looks_connected(*win));
    QCOMPARE(window_fixture::state_mismatch(*win), QString());
    QCOMPARE(closer->titles(), QStringList());
    win->connect_btn->click();
}

QTEST_MAIN(TestFaultMatrixOta)
#include "test_fault_matrix_ota.moc"
