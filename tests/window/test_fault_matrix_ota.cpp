// Faults of the link at each point of a firmware upload started from the window: whatever the
// device does, the upload ends, APPLY never follows a failed step, the window settles in a state
// that matches its link, and a healthy device can be connected afterwards.
//
// The rows are split into test functions by the point of the fault, so that the slow ones,
// which sit through INIT's 15 s wait, run in a ctest entry of their own beside the others.
// The faults wrap the device model's own answers: its firmware receiver takes every frame, so a
// fault that still carries a good answer lets the upload run on to its end.

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QTimer>
#include <QtTest>

#include <memory>

#include "debug_tab.h"
#include "fault_kit.h"
#include "ota_manager.h"
#include "ota_tab.h"
#include "widgets/progress_button.h"
#include "window_rig.h"

namespace {

// Five chunks; the middle one starts at 2048, the last at 4096.
constexpr int IMAGE_SIZE = 5000;
constexpr quint32 MIDDLE_OFFSET = 2 * CHUNK_SIZE;
constexpr quint32 LAST_OFFSET = 4 * CHUNK_SIZE;
// A repeated answer to the last chunk comes this late: after the quiet line before VERIFY.
constexpr int REPEATED_AFTER_MS = 600;
// How long the device takes to check the image before it answers VERIFY, in the repeat's row.
constexpr int VERIFY_CHECK_MS = 400;
// An endless flood outlasts the step's wait by this much.
constexpr int FLOOD_OUTLASTS_MS = 300;
// Step time-outs of the upload, for answers that come just too late.
constexpr int CHUNK_TIMEOUT_MS = 2000;
constexpr int VERIFY_TIMEOUT_MS = 5000;
constexpr int LATE_BY_MS = 400;
// After VERIFY's OK, before the host reads it (no sooner than 200 ms on) and writes APPLY.
constexpr int AFTER_OK_MS = 50;
constexpr int BURST_GAP_MS = 60;
// Longest upload: INIT's 15 s wait plus four chunks.
constexpr int UPLOAD_WAIT_MS = 25000;

enum class Point { Init, FirstChunk, MiddleChunk, LastChunk, Verify, BeforeApply };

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
    case Point::LastChunk:
        return is_frame(request, OTA_CMD_CHUNK) && le32(request.payload, 0) == LAST_OFFSET;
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

// The model's answer at the point with the fault on it.
Reply faulted(Fault fault, Point point, const Reply &good)
{
    FaultShape shape;
    shape.late_ms = (point == Point::Verify ? VERIFY_TIMEOUT_MS : CHUNK_TIMEOUT_MS) + LATE_BY_MS;
    shape.burst_gap_ms = BURST_GAP_MS; // a byte a piece
    shape.second_answer = reply::frame(OTA_RESP_ERROR);
    if (fault == Fault::Repeated) {
        // A device that acknowledges chunks with OK, and repeats the last one's late.
        shape.second_answer = reply::frame(OTA_RESP_OK);
        shape.late_ms = REPEATED_AFTER_MS;
        return apply_fault(fault, reply::bytes(reply::frame(OTA_RESP_OK)), shape);
    }
    if (fault == Fault::EndlessFlood) {
        // Past the step's wait; after VERIFY's OK, past the 2 s its quiet window waits at most.
        shape.late_ms = (point == Point::Verify ? VERIFY_TIMEOUT_MS : CHUNK_TIMEOUT_MS) + FLOOD_OUTLASTS_MS;
        if (point == Point::BeforeApply)
            return reply::then(good, apply_fault(fault, {}, shape), AFTER_OK_MS);
        return apply_fault(fault, good, shape);
    }
    if (point == Point::BeforeApply) {
        // The answer is right; the fault follows it before APPLY goes out. A hang-up cannot be
        // queued here: closing the line drops the OK still in it, so the test hangs up itself
        // once the OK has been read.
        if (fault != Fault::Garbage && fault != Fault::Flood)
            return good;
        shape.junk_at = JunkAt::After;
        shape.junk_gap_ms = AFTER_OK_MS;
    }
    return apply_fault(fault, good, shape);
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

class TestFaultMatrixOta : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void faultAtInit_uploadEndsAndWindowRecovers_data();
    void faultAtInit_uploadEndsAndWindowRecovers() { run_row(); }
    void faultAtChunk_uploadEndsAndWindowRecovers_data();
    void faultAtChunk_uploadEndsAndWindowRecovers() { run_row(); }
    void faultAtVerify_uploadEndsAndWindowRecovers_data();
    void faultAtVerify_uploadEndsAndWindowRecovers() { run_row(); }

private:
    void run_row();
    QStringList log_lines() const { return rig->ota_logs()->toPlainText().split(QLatin1Char('\n')); }

    std::unique_ptr<WindowRig> rig;
    std::unique_ptr<QTemporaryDir> dir;
};

void TestFaultMatrixOta::init()
{
    rig = std::make_unique<WindowRig>();
    rig->disclose_and_record();
    QVERIFY(rig->start());
    rig->enable_logging()->setChecked(true);
    dir = std::make_unique<QTemporaryDir>();
    QVERIFY(dir->isValid());
}

void TestFaultMatrixOta::cleanup()
{
    rig.reset();
    dir.reset();
}

namespace {

void add_columns()
{
    QTest::addColumn<Point>("point");
    QTest::addColumn<Fault>("fault");
    QTest::addColumn<bool>("success");
    // The upload's failure line; empty for a link failure, whose text comes from the system.
    QTest::addColumn<QString>("failure_line");
    QTest::addColumn<End>("end");
}

void row(const char *name, Point point, Fault fault, bool success, const QString &line, End end)
{
    QTest::newRow(name) << point << fault << success << line << end;
}

const QString LINK_FAILURE = QString();
using P = Point;
using F = Fault;
using E = End;

} // namespace

void TestFaultMatrixOta::faultAtInit_uploadEndsAndWindowRecovers_data()
{
    add_columns();
    const QString init_failed = QStringLiteral("ERROR: INIT failed");
    // A late answer at INIT would come after 15 s of silence: the silence row covers the wait,
    // the chunk and VERIFY rows what the late frame does to the next exchange.
    row("hang-up at INIT", P::Init, F::HangUp, false, LINK_FAILURE, E::Disconnected);
    row("silence at INIT", P::Init, F::Silence, false, init_failed, E::Connected);
    row("garbage at INIT", P::Init, F::Garbage, false, init_failed, E::Connected);
    row("bursts at INIT", P::Init, F::Bursts, true, {}, E::Disconnected);
    row("flood at INIT", P::Init, F::Flood, false, init_failed, E::Either);
    row("wrong check byte at INIT", P::Init, F::BadCheck, false, init_failed, E::Connected);
    row("stray byte at INIT", P::Init, F::StrayByte, false, init_failed, E::Connected);
    row("two frames at INIT", P::Init, F::TwoAnswers, true, {}, E::Disconnected);
}

void TestFaultMatrixOta::faultAtChunk_uploadEndsAndWindowRecovers_data()
{
    add_columns();
    const QString first_failed = QStringLiteral("ERROR: CHUNK failed at offset 0");
    const QString middle_failed = QStringLiteral("ERROR: CHUNK failed at offset %1").arg(MIDDLE_OFFSET);
    row("hang-up at chunk 0", P::FirstChunk, F::HangUp, false, LINK_FAILURE, E::Disconnected);
    row("silence at chunk 0", P::FirstChunk, F::Silence, false, first_failed, E::Connected);
    row("late answer at chunk 0", P::FirstChunk, F::Late, false, first_failed, E::Disconnected);
    row("garbage at chunk 0", P::FirstChunk, F::Garbage, false, first_failed, E::Connected);
    row("bursts at chunk 0", P::FirstChunk, F::Bursts, true, {}, E::Disconnected);
    row("flood at chunk 0", P::FirstChunk, F::Flood, false, first_failed, E::Either);
    row("wrong check byte at chunk 0", P::FirstChunk, F::BadCheck, false, first_failed, E::Connected);
    row("stray byte at chunk 0", P::FirstChunk, F::StrayByte, false, first_failed, E::Connected);
    row("two frames at chunk 0", P::FirstChunk, F::TwoAnswers, true, {}, E::Disconnected);
    // A device that floods: the exchange keeps one frame's worth and fails at its time-out.
    row("endless flood at chunk 0", P::FirstChunk, F::EndlessFlood, false, first_failed, E::Either);

    row("hang-up at middle chunk", P::MiddleChunk, F::HangUp, false, LINK_FAILURE, E::Disconnected);
    row("silence at middle chunk", P::MiddleChunk, F::Silence, false, middle_failed, E::Connected);
    row("late answer at middle chunk", P::MiddleChunk, F::Late, false, middle_failed, E::Disconnected);
    row("garbage at middle chunk", P::MiddleChunk, F::Garbage, false, middle_failed, E::Connected);
    row("bursts at middle chunk", P::MiddleChunk, F::Bursts, true, {}, E::Disconnected);
    row("flood at middle chunk", P::MiddleChunk, F::Flood, false, middle_failed, E::Either);
    row("wrong check byte at middle chunk", P::MiddleChunk, F::BadCheck, false, middle_failed, E::Connected);
    row("stray byte at middle chunk", P::MiddleChunk, F::StrayByte, false, middle_failed, E::Connected);
    row("two frames at middle chunk", P::MiddleChunk, F::TwoAnswers, true, {}, E::Disconnected);
}

void TestFaultMatrixOta::faultAtVerify_uploadEndsAndWindowRecovers_data()
{
    add_columns();
    const QString verify_failed = QStringLiteral("ERROR: Verification failed");
    row("hang-up at VERIFY", P::Verify, F::HangUp, false, LINK_FAILURE, E::Disconnected);
    row("silence at VERIFY", P::Verify, F::Silence, false, verify_failed, E::Connected);
    row("late answer at VERIFY", P::Verify, F::Late, false, verify_failed, E::Disconnected);
    row("garbage at VERIFY", P::Verify, F::Garbage, false, verify_failed, E::Connected);
    row("bursts at VERIFY", P::Verify, F::Bursts, true, {}, E::Disconnected);
    row("flood at VERIFY", P::Verify, F::Flood, false, verify_failed, E::Either);
    row("wrong check byte at VERIFY", P::Verify, F::BadCheck, false, verify_failed, E::Connected);
    row("stray byte at VERIFY", P::Verify, F::StrayByte, false, verify_failed, E::Connected);
    // The second frame in the read with VERIFY's OK fails the step: the OK may be a stale one.
    row("two frames at VERIFY", P::Verify, F::TwoAnswers, false, verify_failed, E::Connected);
    // The last chunk's OK, repeated 0.6 s late, is taken for VERIFY's answer; the device's own, a
    // refusal, follows it within the quiet window and fails the step.
    row("repeated OK 0.6 s late at the last chunk", P::LastChunk, F::Repeated, false, verify_failed, E::Connected);
    row("endless flood at VERIFY", P::Verify, F::EndlessFlood, false, verify_failed, E::Either);

    // After VERIFY's OK nothing is awaited, so silence, late answers, split or extra frames have
    // nothing to act on there; what can still hurt is the link going away or junk piling up.
    row("hang-up before APPLY", P::BeforeApply, F::HangUp, false, LINK_FAILURE, E::Disconnected);
    // Junk after VERIFY's OK starts its quiet window again; once the line is quiet, APPLY follows.
    row("garbage before APPLY", P::BeforeApply, F::Garbage, true, {}, E::Disconnected);
    row("flood before APPLY", P::BeforeApply, F::Flood, true, {}, E::Disconnected);
    // Junk that never stops: the window ends after 2 s, and the step fails.
    row("endless flood before APPLY", P::BeforeApply, F::EndlessFlood, false, verify_failed, E::Either);
}

void TestFaultMatrixOta::run_row()
{
    QFETCH(Point, point);
    QFETCH(Fault, fault);
    QFETCH(bool, success);
    QFETCH(QString, failure_line);
    QFETCH(End, end);

    SimulatedDevice &dev = rig->device;
    MainWindow &win = rig->window;
    // Every frame goes to the model, which also falls silent for good after APPLY; only the
    // answer at the point is changed.
    dev.set_hook([point, fault](const Request &request, int, const SimulatedDevice::ModelCall &model) {
        // The repeat's row: the device takes its time over the check and refuses the image.
        if (fault == Fault::Repeated && is_frame(request, OTA_CMD_VERIFY))
            return reply::bytes(reply::frame(OTA_RESP_ERROR), VERIFY_CHECK_MS);
        return at_point(request, point) ? faulted(fault, point, model()) : model();
    });
    rig->click_connect();
    QVERIFY(rig->looks_connected());

    const QByteArray image = make_image();
    QVERIFY(WindowRig::choose_image(win, dir->filePath(QStringLiteral("fw.bin")), image));

    // Unplugged between VERIFY's OK and APPLY: the log callback pumps events right there.
    QTimer unplug;
    if (point == Point::BeforeApply && fault == Fault::HangUp) {
        connect(&unplug, &QTimer::timeout, this, [this, &dev] {
            if (!dev.is_hung_up() && log_lines().contains(QStringLiteral("Verification OK")))
                dev.hang_up();
        });
        unplug.start(0);
    }

    QSignalSpy finished(win.ota_tab, &OTATab::ota_finished);
    QVERIFY(finished.isValid());
    dev.clear_requests();
    win.ota_tab->upload_btn->click();
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, UPLOAD_WAIT_MS);
    QCOMPARE(finished.at(0).at(0).toBool(), success);

    const QStringList lines = log_lines();
    // The fault came after VERIFY's OK: the upload got past it, or failed on what followed it.
    if (point == Point::BeforeApply)
        QVERIFY(lines.contains(fault == Fault::EndlessFlood
                                   ? QStringLiteral("ERROR: Another answer followed VERIFY's OK")
                                   : QStringLiteral("Verification OK")));
    if (success) {
        QCOMPARE(lines.last(), QStringLiteral("💡 The device will disconnect automatically"));
        QVERIFY(lines.contains(QStringLiteral("Firmware applied, device rebooting...")));
        QCOMPARE(win.ota_tab->status_label->text(), QStringLiteral("Upload successful!"));
        QCOMPARE(dev.received_image(), image);
    } else {
        QCOMPARE(lines.last(), QStringLiteral("❌ Firmware upload failed"));
        const QString reason = lines.at(lines.size() - 2);
        if (failure_line.isEmpty()) {
            // The link's own failure, with the system's text, in place of a step's line.
            QVERIFY2(reason.startsWith(QLatin1String("ERROR: ")) && reason.size() > 7, qPrintable(reason));
        } else {
            QCOMPARE(reason, failure_line);
        }
        QCOMPARE(win.ota_tab->status_label->text(), QStringLiteral("Upload failed"));
        QCOMPARE(win.ota_tab->upload_btn->progress(), 0);
    }
    QVERIFY(win.ota_tab->upload_btn->isEnabled());

    // Nothing follows a failed step on the link: no further frame at all, and never APPLY.
    const QList<Request> sent = dev.requests();
    QCOMPARE(count_frames(sent, OTA_CMD_APPLY), success ? 1 : 0);
    if (!success && fault != Fault::HangUp) {
        // A repeated answer makes the step after its point fail: VERIFY.
        int faulted_at = -1;
        for (int i = 0; i < sent.size(); ++i) {
            if (fault == Fault::Repeated ? is_frame(sent.at(i), OTA_CMD_VERIFY) : at_point(sent.at(i), point))
                faulted_at = i;
        }
        QVERIFY(faulted_at >= 0);
        for (int i = faulted_at + 1; i < sent.size(); ++i)
            QVERIFY2(sent.at(i).kind != Request::Frame, qPrintable(QString::number(i)));
    }

    // However much the device sent, the upload kept no more than one frame of it.
    QVERIFY(win.ota_manager);
    QVERIFY2(win.ota_manager->largest_receive_buffer() <= OTA_MAX_FRAME_SIZE,
             qPrintable(QString::number(win.ota_manager->largest_receive_buffer())));

    QCOMPARE(rig->settles_after_fault(end, {}), QString());
    QCOMPARE(rig->output_holding(secret_pieces(DUMP_PASSWORD)), QString());
    QCOMPARE(rig->connects_healthy(), QString());
}

QTEST_MAIN(TestFaultMatrixOta)
#include "test_fault_matrix_ota.moc"
