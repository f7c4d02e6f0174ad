// Faults of the link in the two phases of a diagnostic run started from the Hardware Test tab:
// whatever the device does, the run ends with its report, the dialog is gone, the window settles
// in a state that matches its link, and a healthy device can be connected afterwards.
//
// The rows are split into test functions by phase, so that the completion rows, which sit
// through the step scenario's 12 s, run in a ctest entry of their own beside the others.
// The answers are text: the frame faults of the update protocol (wrong check byte, stray byte
// before a frame) have no counterpart here.

#include <QCheckBox>
#include <QPointer>
#include <QPushButton>
#include <QTabWidget>
#include <QTextEdit>
#include <QtTest>

#include <QElapsedTimer>

#include <atomic>
#include <memory>

#include "debug_tab.h"
#include "fault_kit.h"
#include "hardware_test_tab.h"
#include "test_progress_dialog.h"
#include "text_codec.h"
#include "window_rig.h"

namespace {

enum class Point { Ack, Completion };

// The catalogue's time-out of the step scenario, which the completion rows run.
constexpr int STEP_TIMEOUT_MS = 12000;
constexpr int ACK_TIMEOUT_MS = 2000;
constexpr int LATE_BY_MS = 500;
// Far enough apart that every piece is its own read (the run polls every 10 or 50 ms), even
// on a loaded machine.
constexpr int BURST_GAP_MS = 400;
constexpr int BURST_PIECES = 5;
// Between junk and the good "ok;" after it.
constexpr int STEP_GAP_MS = 100;
constexpr int DIAG_MS = 300;

const QByteArray OK = QByteArrayLiteral("ok;\r\n");
// Both answers on one line, as if the device had never sent the line end between them.
const QByteArray ACK_AND_OK = QByteArrayLiteral("running;ok;\r\n");

// The model's two answers to "#diag=...", the acknowledgement and the completion, with the fault
// on one of them. A faulted acknowledgement is all the host gets: the run has not started.
Reply diag_reply(Point point, Fault fault, const Reply &model)
{
    const Reply ack = model.mid(0, 1);
    const Reply completion = model.mid(1);
    FaultShape shape;
    shape.burst_pieces = BURST_PIECES;
    shape.burst_gap_ms = BURST_GAP_MS;
    if (point == Point::Ack) {
        if (fault == Fault::TwoAnswers)
            return reply::bytes(ACK_AND_OK);
        shape.late_ms = ACK_TIMEOUT_MS + LATE_BY_MS;
        return apply_fault(fault, ack, shape);
    }
    shape.late_ms = STEP_TIMEOUT_MS + LATE_BY_MS;
    shape.second_answer = OK;
    // Junk ahead of the completion, which still comes.
    shape.junk_at = JunkAt::Before;
    shape.junk_gap_ms = STEP_GAP_MS;
    return reply::then(ack, apply_fault(fault, completion, shape));
}

} // namespace

Q_DECLARE_METATYPE(Point)

class TestFaultMatrixDiag : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void faultAtAcknowledgement_reportedAndWindowRecovers_data();
    void faultAtAcknowledgement_reportedAndWindowRecovers() { run_row(); }
    void faultAtCompletion_reportedAndWindowRecovers_data();
    void faultAtCompletion_reportedAndWindowRecovers() { run_row(); }

private:
    void run_row();

    std::unique_ptr<WindowRig> rig;
};

void TestFaultMatrixDiag::init()
{
    rig = std::make_unique<WindowRig>();
    rig->disclose_and_record();
    QVERIFY(rig->start());
    rig->device.set_diag_duration_ms(DIAG_MS);
    // The trace is on, so that junk answers also go through the Debug tab.
    rig->enable_logging()->setChecked(true);
}

void TestFaultMatrixDiag::cleanup()
{
    rig.reset();
}

namespace {

void add_columns()
{
    QTest::addColumn<Point>("point");
    QTest::addColumn<Fault>("fault");
    // The report's log line; one ending in ": " is a prefix (a link failure's system text, or
    // the part of a split answer that came first).
    QTest::addColumn<QString>("log_line");
    QTest::addColumn<QString>("box_title");
    QTest::addColumn<End>("end");
}

void row(const char *name, Point point, Fault fault, const QString &line, const QString &box, End end)
{
    QTest::newRow(name) << point << fault << line << box << end;
}

const QString FAILED = QStringLiteral("Test Failed");
const QString TIMED_OUT = QStringLiteral("Test Timeout");
using P = Point;
using F = Fault;
using E = End;

} // namespace

void TestFaultMatrixDiag::faultAtAcknowledgement_reportedAndWindowRecovers_data()
{
    add_columns();
    // Walk scenario: the acknowledgement is due within 2 s.
    row("hang-up at the acknowledgement", P::Ack, F::HangUp, "ERROR: ", {}, E::Disconnected);
    row("silence at the acknowledgement", P::Ack, F::Silence, "ERROR: Device did not start test (got: )", FAILED,
        E::Connected);
    // The late "running;" is taken by the watchdog's ping, which then fails.
    row("late answer at the acknowledgement", P::Ack, F::Late, "ERROR: Device did not start test (got: )", FAILED,
        E::Disconnected);
    row("garbage at the acknowledgement", P::Ack, F::Garbage, "ERROR: Device did not start test (got: noise;)", FAILED,
        E::Connected);
    // Only the first piece is the answer; the rest reaches the ping.
    row("bursts at the acknowledgement", P::Ack, F::Bursts, "ERROR: Device did not start test (got: ru)", FAILED,
        E::Disconnected);
    row("flood at the acknowledgement", P::Ack, F::Flood, "ERROR: Device did not start test (got: )", FAILED,
        E::Either);
    row("two answers at the acknowledgement", P::Ack, F::TwoAnswers,
        "ERROR: Device did not start test (got: running;ok;)", FAILED, E::Connected);
    // A late dump taken for the acknowledgement is shown as the trace shows it, its password
    // masked; cut inside the password, its rest reaches the ping.
    const QString got = QStringLiteral("ERROR: Device did not start test (got: %1)");
    row("late dump at the acknowledgement", P::Ack, F::LateDump,
        got.arg(text_codec::mask_password(text_codec::decode_answer(PASSWORD_DUMP))), FAILED, E::Connected);
    row("dump cut in the password at the acknowledgement", P::Ack, F::CutDump,
        got.arg(text_codec::mask_password(text_codec::decode_answer(PASSWORD_DUMP.left(password_dump_cut())))), FAILED,
        E::Disconnected);
}

void TestFaultMatrixDiag::faultAtCompletion_reportedAndWindowRecovers_data()
{
    add_columns();
    const QString timeout_line = QStringLiteral("ERROR: Test timeout (no response after 12s)");
    // Step scenario: the completion is due within 12 s of the start.
    row("hang-up at the completion", P::Completion, F::HangUp, "ERROR: ", {}, E::Disconnected);
    row("silence at the completion", P::Completion, F::Silence, timeout_line, TIMED_OUT, E::Connected);
    row("late answer at the completion", P::Completion, F::Late, timeout_line, TIMED_OUT, E::Disconnected);
    // A burst other than "ok;" does not end the wait; the "ok;" after it does.
    row("garbage at the completion", P::Completion, F::Garbage, "Step Test completed successfully", {}, E::Connected);
    // Each piece replaces the last: "ok;" is never read whole.
    row("bursts at the completion", P::Completion, F::Bursts, timeout_line, TIMED_OUT, E::Connected);
    row("flood at the completion", P::Completion, F::Flood, "Step Test completed successfully", {}, E::Connected);
    row("two answers at the completion", P::Completion, F::TwoAnswers, timeout_line, TIMED_OUT, E::Connected);
    row("late dump at the completion", P::Completion, F::LateDump, timeout_line, TIMED_OUT, E::Connected);
}

void TestFaultMatrixDiag::run_row()
{
    QFETCH(Point, point);
    QFETCH(Fault, fault);
    QFETCH(QString, log_line);
    QFETCH(QString, box_title);
    QFETCH(End, end);

    SimulatedDevice &dev = rig->device;
    MainWindow &window = rig->window;
    const QString scenario = point == Point::Ack ? QStringLiteral("walk") : QStringLiteral("step");
    // The device has one line: an answer asked for while the fault's reply is still going out
    // follows it.
    auto busy_until = std::make_shared<std::atomic<qint64>>(0);
    QElapsedTimer clock;
    clock.start();
    dev.set_hook([scenario, point, fault, busy_until, clock](const Request &request, int,
                                                             const SimulatedDevice::ModelCall &model) {
        const qint64 now = clock.elapsed();
        if (request.kind == Request::Text && request.command == QStringLiteral("diag=") + scenario) {
            const Reply faulted = diag_reply(point, fault, model());
            busy_until->store(now + reply::duration_ms(faulted));
            return faulted;
        }
        if (fault == Fault::CutDump && now < busy_until->load())
            return reply::delayed(model(), int(busy_until->load() - now) + 1);
        return model();
    });
    rig->click_connect();
    QVERIFY(rig->looks_connected());

    HardwareTestTab *tab = rig->hardware_test_tab();
    rig->tabs()->setCurrentWidget(tab);
    const QString title = HardwareTestTab::TESTS.value(scenario).title;
    QPushButton *run_btn = point == Point::Ack ? tab->walk_btn : tab->step_btn;
    dev.clear_requests();
    // Returns when the run and its report are over; the tab may be gone by then.
    const QPointer<HardwareTestTab> tab_alive = tab;
    run_btn->click();

    QVERIFY(rig->test_dialog());
    QVERIFY(!rig->test_dialog()->isVisible());
    QVERIFY(!window.test_in_progress());
    QCOMPARE(dev.commands().value(0), QStringLiteral("diag=") + scenario);
    if (tab_alive) {
        const QStringList lines = tab_alive->log_text->toPlainText().split(QLatin1Char('\n'));
        QCOMPARE(lines.size(), 2);
        QCOMPARE(lines.at(0), QStringLiteral("Starting %1...").arg(title));
        if (log_line.endsWith(QLatin1String(": "))) {
            QVERIFY2(lines.at(1).startsWith(log_line) && lines.at(1).size() > log_line.size(), qPrintable(lines.at(1)));
            QVERIFY2(!lines.at(1).contains(QLatin1String("did not start"))
                         && !lines.at(1).contains(QLatin1String("timeout")),
                     qPrintable(lines.at(1)));
        } else {
            QCOMPARE(lines.at(1), log_line);
        }
    } else {
        // Only a link failure removes the tab before the report can be read.
        QVERIFY(log_line.endsWith(QLatin1String(": ")));
        QVERIFY(!rig->link_open());
    }
    const QStringList boxes = box_title.isEmpty() ? QStringList() : QStringList{box_title};
    QCOMPARE(rig->closer.titles(), boxes);

    QCOMPARE(rig->settles_after_fault(end, boxes), QString());
    QCOMPARE(rig->output_holding(secret_pieces(DUMP_PASSWORD)), QString());
    // The window is usable again: a fresh, healthy device connects and runs the scenario.
    QCOMPARE(rig->connects_healthy([this, point, title](SimulatedDevice &healthy) {
        healthy.set_diag_duration_ms(DIAG_MS);
        rig->tabs()->setCurrentWidget(rig->hardware_test_tab());
        (point == Point::Ack ? rig->walk_btn() : rig->step_btn())->click();
        const QString last = rig->test_log()->toPlainText().split(QLatin1Char('\n')).last();
        const QString expected = QStringLiteral("%1 completed successfully").arg(title);
        return last == expected ? QString() : QStringLiteral("the healthy run ended with: ") + last;
    }),
             QString());
}

QTEST_MAIN(TestFaultMatrixDiag)
#include "test_fault_matrix_diag.moc"
