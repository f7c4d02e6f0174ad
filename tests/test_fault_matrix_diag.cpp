// Faults of the link in the two phases of a diagnostic run started from the Hardware Test tab:
// whatever the device does, the run ends with its report, the dialog is gone, the window settles
// in a state that matches its link, and a healthy device can be connected afterwards.
//
// The rows are split into groups (FAULT_MATRIX_POINTS) so that the completion rows, which sit
// through the step scenario's 12 s, run in an executable of their own beside the others.
// The answers are text: the frame faults of the update protocol (wrong check byte, stray byte
// before a frame) have no counterpart here.

#include <QCheckBox>
#include <QComboBox>
#include <QPointer>
#include <QPushButton>
#include <QTabWidget>
#include <QTextEdit>
#include <QtTest>

#include <memory>

#include "console_capture.h"
#include "debug_tab.h"
#include "hardware_test_tab.h"
#include "main_window.h"
#include "modal_closer.h"
#include "simulated_device.h"
#include "test_progress_dialog.h"
#include "window_fixture.h"

namespace {

enum class Point { Ack, Completion };
enum class Fault { HangUp, Silence, Late, Garbage, Bursts, Flood, TwoAnswers };
// How the window ends up once the watchdog has had its say.
enum class End { Connected, Disconnected, Either };

// The catalogue's time-out of the step scenario, which the completion rows run.
constexpr int STEP_TIMEOUT_MS = 12000;
constexpr int ACK_TIMEOUT_MS = 2000;
constexpr int LATE_BY_MS = 500;
// Far enough apart that every piece is its own read (the run polls every 10 or 50 ms), even
// on a loaded machine.
constexpr int BURST_GAP_MS = 400;
constexpr int BURST_PIECES = 5;
// Between the acknowledgement and the fault, and between the fault and a good "ok;".
constexpr int STEP_GAP_MS = 100;
constexpr int FLOOD_SIZE = 1 << 20;
constexpr int SETTLE_WAIT_MS = 6000;

const QByteArray RUNNING = QByteArrayLiteral("running;\r\n");
const QByteArray OK = QByteArrayLiteral("ok;\r\n");
// Invalid UTF-8 around text: the invalid bytes are dropped, "noise;" is left.
const QByteArray GARBAGE = QByteArrayLiteral("\xff\xfe"
                                             "no\x80ise\xc3;\r\n");

bool in_this_build(Point point)
{
#ifdef FAULT_MATRIX_POINTS
    const QLatin1String group(point == Point::Ack ? "ack" : "completion");
    return QString::fromLatin1(FAULT_MATRIX_POINTS).split(QLatin1Char(',')).contains(group);
#else
    Q_UNUSED(point);
    return true;
#endif
}

Reply then(Reply first, const Reply &after, int gap_ms)
{
    Reply rest = after;
    if (!rest.isEmpty())
        rest.first().delay_ms += gap_ms;
    first += rest;
    return first;
}

// What the device sends after "#diag=...": the fault in place of the acknowledgement, or after
// it in place of (or ahead of) the completion.
Reply diag_reply(Point point, Fault fault)
{
    if (point == Point::Ack) {
        switch (fault) {
        case Fault::HangUp:
            return reply::hang_up();
        case Fault::Silence:
            return reply::silence();
        case Fault::Late:
            return reply::bytes(RUNNING, ACK_TIMEOUT_MS + LATE_BY_MS);
        case Fault::Garbage:
            return reply::bytes(GARBAGE);
        case Fault::Bursts:
            return reply::bursts(RUNNING, BURST_PIECES, BURST_GAP_MS);
        case Fault::Flood:
            return reply::flood(FLOOD_SIZE);
        case Fault::TwoAnswers:
            return reply::bytes("running;ok;\r\n");
        }
    }
    const Reply ack = reply::bytes(RUNNING);
    switch (fault) {
    case Fault::HangUp:
        return then(ack, reply::hang_up(), STEP_GAP_MS);
    case Fault::Silence:
        return ack;
    case Fault::Late:
        return then(ack, reply::bytes(OK), STEP_TIMEOUT_MS + LATE_BY_MS);
    case Fault::Garbage:
        return then(then(ack, reply::bytes(GARBAGE), STEP_GAP_MS), reply::bytes(OK), STEP_GAP_MS);
    case Fault::Bursts:
        return then(ack, reply::bursts(OK, BURST_PIECES, BURST_GAP_MS), STEP_GAP_MS);
    case Fault::Flood:
        return then(then(ack, reply::flood(FLOOD_SIZE), STEP_GAP_MS), reply::bytes(OK), STEP_GAP_MS);
    case Fault::TwoAnswers:
        return then(ack, reply::bytes(OK + OK), STEP_GAP_MS);
    }
    return {};
}

} // namespace

Q_DECLARE_METATYPE(Point)
Q_DECLARE_METATYPE(Fault)
Q_DECLARE_METATYPE(End)

class TestFaultMatrixDiag : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void diagFault_reportedAndWindowRecovers_data();
    void diagFault_reportedAndWindowRecovers();

private:
    std::unique_ptr<ConsoleCapture> console;
    std::unique_ptr<SimulatedDevice> dev;
    std::unique_ptr<MainWindow> win;
    std::unique_ptr<ModalCloser> closer;
};

void TestFaultMatrixDiag::init()
{
    console = std::make_unique<ConsoleCapture>();
    dev = std::make_unique<SimulatedDevice>();
    QVERIFY(dev->start());
    dev->set_diag_duration_ms(300);
    win = std::make_unique<MainWindow>();
    win->show();
    // The trace is on, so that junk answers also go through the Debug tab.
    win->debug_tab->enable_logging->setChecked(true);
    closer = std::make_unique<ModalCloser>();
}

void TestFaultMatrixDiag::cleanup()
{
    closer.reset();
    win.reset();
    dev.reset();
    console.reset();
}

void TestFaultMatrixDiag::diagFault_reportedAndWindowRecovers_data()
{
    QTest::addColumn<Point>("point");
    QTest::addColumn<Fault>("fault");
    // The report's log line; one ending in ": " is a prefix (a link failure's system text, or
    // the part of a split answer that came first).
    QTest::addColumn<QString>("log_line");
    QTest::addColumn<QString>("box_title");
    QTest::addColumn<End>("end");

    const auto row = [](const char *name, Point point, Fault fault, const QString &line, const QString &box, End end) {
        if (in_this_build(point))
            QTest::newRow(name) << point << fault << line << box << end;
    };
    const QString failed = QStringLiteral("Test Failed");
    const QString timed_out = QStringLiteral("Test Timeout");
    const QString timeout_line = QStringLiteral("ERROR: Test timeout (no response after 12s)");
    using P = Point;
    using F = Fault;
    using E = End;

    // Walk scenario: the acknowledgement is due within 2 s.
    row("hang-up at the acknowledgement", P::Ack, F::HangUp, "ERROR: ", {}, E::Disconnected);
    row("silence at the acknowledgement", P::Ack, F::Silence, "ERROR: Device did not start test (got: )", failed,
        E::Connected);
    // The late "running;" is taken by the watchdog's ping, which then fails.
    row("late answer at the acknowledgement", P::Ack, F::Late, "ERROR: Device did not start test (got: )", failed,
        E::Disconnected);
    row("garbage at the acknowledgement", P::Ack, F::Garbage, "ERROR: Device did not start test (got: noise;)", failed,
        E::Connected);
    // Only the first piece is the answer; the rest reaches the ping.
    row("bursts at the acknowledgement", P::Ack, F::Bursts, "ERROR: Device did not start test (got: ru)", failed,
        E::Disconnected);
    row("flood at the acknowledgement", P::Ack, F::Flood, "ERROR: Device did not start test (got: )", failed,
        E::Either);
    row("two answers at the acknowledgement", P::Ack, F::TwoAnswers,
        "ERROR: Device did not start test (got: running;ok;)", failed, E::Connected);

    // Step scenario: the completion is due within 12 s of the start.
    row("hang-up at the completion", P::Completion, F::HangUp, "ERROR: ", {}, E::Disconnected);
    row("silence at the completion", P::Completion, F::Silence, timeout_line, timed_out, E::Connected);
    row("late answer at the completion", P::Completion, F::Late, timeout_line, timed_out, E::Disconnected);
    // A burst other than "ok;" does not end the wait; the "ok;" after it does.
    row("garbage at the completion", P::Completion, F::Garbage, "Step Test completed successfully", {}, E::Connected);
    // Each piece replaces the last: "ok;" is never read whole.
    row("bursts at the completion", P::Completion, F::Bursts, timeout_line, timed_out, E::Connected);
    row("flood at the completion", P::Completion, F::Flood, "Step Test completed successfully", {}, E::Connected);
    row("two answers at the completion", P::Completion, F::TwoAnswers, timeout_line, timed_out, E::Connected);
}

void TestFaultMatrixDiag::diagFault_reportedAndWindowRecovers()
{
    QFETCH(Point, point);
    QFETCH(Fault, fault);
    QFETCH(QString, log_line);
    QFETCH(QString, box_title);
    QFETCH(End, end);

    const QString scenario = point == Point::Ack ? QStringLiteral("walk") : QStringLiteral("step");
    const Reply answer = diag_reply(point, fault);
    dev->set_hook([scenario, answer](const Request &request, int) -> std::optional<Reply> {
        if (request.kind == Request::Text && request.command == QStringLiteral("diag=") + scenario)
            return answer;
        return std::nullopt;
    });
    window_fixture::click_connect(*win, dev->port_path());
    QVERIFY(window_fixture::looks_connected(*win));

    HardwareTestTab *tab = win->hardware_test_tab;
    win->tabs->setCurrentWidget(tab);
    const QString title = HardwareTestTab::TESTS.value(scenario).title;
    QPushButton *run_btn = point == Point::Ack ? tab->walk_btn : tab->step_btn;
    dev->clear_requests();
    // Returns when the run and its report are over; the tab may be gone by then.
    const QPointer<HardwareTestTab> tab_alive = tab;
    run_btn->click();

    QVERIFY(win->test_dialog);
    QVERIFY(!win->test_dialog->isVisible());
    QVERIFY(!win->test_in_progress);
    QCOMPARE(dev->commands().value(0), QStringLiteral("diag=") + scenario);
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
        QVERIFY(!win->serial_manager.is_connected());
    }
    QCOMPARE(closer->titles(), box_title.isEmpty() ? QStringList() : QStringList{box_title});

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
    QCOMPARE(closer->titles(), box_title.isEmpty() ? QStringList() : QStringList{box_title});

    // The window is usable again: a fresh, healthy device connects and runs the scenario.
    if (win->serial_manager.is_connected())
        win->connect_btn->click();
    QVERIFY(!win->serial_manager.is_connected());
    SimulatedDevice healthy;
    QVERIFY(healthy.start());
    healthy.set_diag_duration_ms(300);
    window_fixture::click_connect(*win, healthy.port_path());
    QVERIFY(window_fixture::looks_connected(*win));
    win->tabs->setCurrentWidget(win->hardware_test_tab);
    (point == Point::Ack ? win->hardware_test_tab->walk_btn : win->hardware_test_tab->step_btn)->click();
    QCOMPARE(win->hardware_test_tab->log_text->toPlainText().split(QLatin1Char('\n')).last(),
             QStringLiteral("%1 completed successfully").arg(title));
    QCOMPARE(window_fixture::state_mismatch(*win), QString());
    win->connect_btn->click();
}

QTEST_MAIN(TestFaultMatrixDiag)
#include "test_fault_matrix_diag.moc"
