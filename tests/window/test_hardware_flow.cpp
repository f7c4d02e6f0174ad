// The window's hardware test runs: the tab's life with the connection, and one run from the Run
// button through the device's answers to the report, against a simulated device on a pty.
//
// A click on a Run button returns only when the run is over (the run pumps events itself), so
// checks during a run are made from a timer that fires at those pumping points.

#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>
#include <QTextEdit>
#include <QTimer>
#include <QtTest>

#include <functional>
#include <memory>

#include "config_tab.h"
#include "debug_tab.h"
#include "hardware_test_tab.h"
#include "test_progress_dialog.h"
#include "window_rig.h"

namespace {

// Both lists are compared whole, so order and emoji count. Index 2 must stay the Hardware Test
// tab: one test looks it up there, and the lock test names the remaining tabs as entries 0, 1 and
// 3.
const QStringList CONNECTED_TABS = {
    QStringLiteral("⚙️ Configuration"),
    QStringLiteral("📦 Firmware Update"),
    QStringLiteral("🔧 Hardware Test"),
    QStringLiteral("🐛 Debug"),
};
const QStringList DISCONNECTED_TABS = {
    QStringLiteral("⚙️ Configuration"),
    QStringLiteral("📦 Firmware Update"),
    QStringLiteral("🐛 Debug"),
};
// Short enough to keep the suite fast, long enough for a few pumping points.
constexpr int DIAG_MS = 600;

// Matches the whole command, so "diag=walk" fits the scenario "walk" and nothing longer does.
// Hooks use it to alter the answer to one diagnostic and leave the rest of the traffic to the
// model.
bool is_diag(const Request &request, const QString &scenario)
{
    return request.kind == Request::Text && request.command == QStringLiteral("diag=") + scenario;
}

// What the window looked like at one pumping point of a run.
struct RunView
{
    // The flags start at the opposite of what a locked window shows, so one that view() failed to
    // fill would fail the lock test instead of passing unnoticed.
    bool dialog_is_active_modal = false;
    QString dialog_title;
    QString heading;
    QStringList enabled_other_tabs;
    bool connect_enabled = true;
    bool refresh_enabled = true;
    bool ports_enabled = true;
    bool ping_active = true;
};

} // namespace

class TestHardwareFlow : public QObject
{
    Q_OBJECT

private slots:
    // QtTest calls init() before and cleanup() after each test function and each of its data rows.
    // A slot ending in _data supplies the rows for the slot of the same name without the suffix.
    void init();
    void cleanup();

    void tabs_hardwareTabBeforeDebug_removedOnEveryDisconnect_data();
    void tabs_hardwareTabBeforeDebug_removedOnEveryDisconnect();
    void walkRun_completes_logsSuccessAndWatchdogPingsAgain();
    void walkRun_locksWindowShowsDialog_refusesSecondRequest();
    void notStarted_reportsTestFailed_data();
    void notStarted_reportsTestFailed();
    void stepAcknowledgedNeverCompleted_reportsTimeoutAfter12s();
    void hangUpDuringRun_disconnectsAndUnlocks();

private:
    void connect_device();
    void run(QPushButton *button);
    // An empty log gives a list holding one empty string, not an empty list. It goes through the
    // rig, so it needs the tab to be in the window still.
    QStringList log_lines() const { return rig->test_log()->toPlainText().split(QLatin1Char('\n')); }
    RunView view() const;

    // Rebuilt for each test and row, so hooks, recorded requests and recorded message boxes do not
    // carry over.
    std::unique_ptr<WindowRig> rig;
};

void TestHardwareFlow::init()
{
    rig = std::make_unique<WindowRig>();
    // A failure in init() makes QtTest skip the test function it was preparing, so no test body
    // runs on a rig that did not start.
    QVERIFY(rig->start());
    rig->device.set_diag_duration_ms(DIAG_MS);
}

void TestHardwareFlow::cleanup()
{
    rig.reset();
}

void TestHardwareFlow::connect_device()
{
    rig->click_connect();
    QVERIFY(rig->link_open());
    QVERIFY(rig->hardware_test_tab());
}

// Clicks a Run button as the user does, with its tab shown.
void TestHardwareFlow::run(QPushButton *button)
{
    // view() leaves the current tab out of its list, so this choice decides which three tabs count
    // as "other" during the run.
    rig->tabs()->setCurrentWidget(rig->hardware_test_tab());
    // Drops what the connect sequence sent, so that the requests checked afterwards start with
    // this run's diagnostic.
    rig->device.clear_requests();
    button->click();
}

// Callable during and after a run. Without a dialog, the title and heading stay empty and the
// modal flag stays false.
RunView TestHardwareFlow::view() const
{
    RunView v;
    TestProgressDialog *dialog = rig->test_dialog();
    // Compares with the topmost modal widget, so a message box opened over the dialog would make
    // this false.
    v.dialog_is_active_modal = dialog && QApplication::activeModalWidget() == dialog;
    if (dialog) {
        v.dialog_title = dialog->windowTitle();
        if (auto *heading = dialog->findChild<QLabel *>(QStringLiteral("title_label")))
            v.heading = heading->text();
    }
    for (int i = 0; i < rig->tabs()->count(); ++i) {
        if (i != rig->tabs()->currentIndex() && rig->tabs()->isTabEnabled(i))
            v.enabled_other_tabs.append(rig->tabs()->tabText(i));
    }
    v.connect_enabled = rig->connect_btn()->isEnabled();
    v.refresh_enabled = rig->refresh_btn()->isEnabled();
    v.ports_enabled = rig->port_combo()->isEnabled();
    v.ping_active = rig->ping_timer()->isActive();
    return v;
}

void TestHardwareFlow::tabs_hardwareTabBeforeDebug_removedOnEveryDisconnect_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("Disconnect button") << "button";
    QTest::newRow("watchdog, device silent") << "watchdog";
    QTest::newRow("device reboot from the form") << "reboot";
}

void TestHardwareFlow::tabs_hardwareTabBeforeDebug_removedOnEveryDisconnect()
{
    QFETCH(QString, how);

    QCOMPARE(rig->tab_texts(), DISCONNECTED_TABS);
    connect_device();
    QCOMPARE(rig->tab_texts(), CONNECTED_TABS);
    QCOMPARE(rig->tabs()->widget(2), rig->hardware_test_tab());
    // A QPointer turns null when its object is destroyed, which shows that the tab is deleted and
    // not merely taken out of the tab bar.
    const QPointer<HardwareTestTab> first = rig->hardware_test_tab();
    // A mark for the end of the test: if the old tab or its log were reused, this line would show
    // up after reconnecting.
    first->append_log(QStringLiteral("left from the first connection"));

    if (how == QLatin1String("button")) {
        rig->connect_btn()->click();
    } else if (how == QLatin1String("watchdog")) {
        // The port stays open and the device merely stops answering, so the loss has to be noticed
        // by an unanswered ping. That takes time, hence the wait, while the other two ways must
        // have closed the link by the time their call returns.
        rig->device.set_model_enabled(false);
        QTRY_VERIFY_WITH_TIMEOUT(!rig->link_open(), 5000);
    } else {
        // Emits the form's signal by name, which skips the form's own button. invokeMethod returns
        // false if no such member exists, so a renamed signal fails here.
        QVERIFY(QMetaObject::invokeMethod(rig->config_page(), "reboot_requested"));
    }
    QVERIFY(!rig->link_open());
    QCOMPARE(rig->tab_texts(), DISCONNECTED_TABS);
    QVERIFY(!rig->hardware_test_tab());
    // Deletion may wait for the event loop, so this polls where the checks above look once.
    QTRY_VERIFY(first.isNull());

    // The next connection gets a fresh tab with an empty log.
    rig->device.set_model_enabled(true);
    rig->connect_btn()->click();
    QVERIFY(rig->link_open());
    QCOMPARE(rig->tab_texts(), CONNECTED_TABS);
    QCOMPARE(rig->test_log()->toPlainText(), QString());
    QVERIFY(rig->closer.seen.isEmpty());
}

void TestHardwareFlow::walkRun_completes_logsSuccessAndWatchdogPingsAgain()
{
    rig->enable_logging()->setChecked(true);
    connect_device();

    run(rig->walk_btn());
    QElapsedTimer since_end;
    // Started as soon as the run has returned, so it measures from the end of the run to the next
    // ping.
    since_end.start();

    QCOMPARE(log_lines(), (QStringList{"Starting Walk Test...", "Walk Test completed successfully"}));
    QVERIFY(rig->closer.seen.isEmpty());
    QVERIFY(rig->test_dialog());
    QVERIFY(!rig->test_dialog()->isVisible());
    QCOMPARE(rig->test_dialog()->result(), int(QDialog::Accepted));
    QVERIFY(!rig->window.test_in_progress());

    // The run's exchange reaches the Debug tab like any other.
    const QString trace = rig->debug_text();
    QVERIFY(trace.contains(QLatin1String("#diag=walk;")));
    QVERIFY(trace.contains(QLatin1String("running;")));
    QVERIFY(trace.contains(QLatin1String("ok;")));

    // The only request of the run was the diagnostic; the watchdog's next ping comes ~2 s later.
    QCOMPARE(rig->device.commands(), QStringList{QStringLiteral("diag=walk")});
    QVERIFY(rig->ping_timer()->isActive());
    QTRY_VERIFY_WITH_TIMEOUT(rig->device.commands().contains(QStringLiteral("ping?")), 4000);
    // The lower bound shows that the interval starts anew after the run. A timer started just
    // before the run and left ticking would ping about 2000 - 600 = 1400 ms after the end, which
    // is below 1500.
    QVERIFY2(since_end.elapsed() >= 1500 && since_end.elapsed() <= 3500,
             qPrintable(QString::number(since_end.elapsed())));
    QVERIFY(rig->link_open());
}

void TestHardwareFlow::walkRun_locksWindowShowsDialog_refusesSecondRequest()
{
    connect_device();
    // As the connect sequence leaves them.
    QVERIFY(!rig->refresh_btn()->isEnabled());
    QVERIFY(!rig->port_combo()->isEnabled());

    QList<RunView> views;
    bool second_sent = false;
    rig->sample([&] {
        // The sampler also fires outside the run and before the dialog is up; those moments say
        // nothing about the lock.
        if (!rig->window.test_in_progress() || !rig->test_dialog() || !rig->test_dialog()->isVisible())
            return;
        views.append(view());
        if (!second_sent) {
            // Escape can close the dialog, leaving the Run buttons reachable.
            second_sent = true;
            // The flag is set before this click because the click can pump events and let the
            // sampler in again, which would otherwise click a second time.
            rig->step_btn()->click();
        }
    });
    run(rig->walk_btn());
    rig->stop_sampling();

    // Without this, a run that was never sampled would pass the loop below with nothing checked.
    QVERIFY(!views.isEmpty());
    for (const RunView &v : std::as_const(views)) {
        QVERIFY(v.dialog_is_active_modal);
        QCOMPARE(v.dialog_title, QStringLiteral("Hardware Test"));
        QCOMPARE(v.heading, QStringLiteral("<h3>Running Walk Test...</h3>"));
        QCOMPARE(v.enabled_other_tabs, QStringList());
        QVERIFY(!v.connect_enabled);
        QVERIFY(!v.refresh_enabled);
        QVERIFY(!v.ports_enabled);
        QVERIFY(!v.ping_active);
    }

    // The second request sent nothing.
    int diags = 0;
    // Counts any scenario, so a step request that slipped through would make the total 2.
    for (const Request &request : rig->device.requests())
        diags += request.kind == Request::Text && request.command.startsWith(QLatin1String("diag=")) ? 1 : 0;
    QCOMPARE(diags, 1);
    QCOMPARE(log_lines(), (QStringList{"Starting Walk Test...", "Starting Step Test...",
                                       "ERROR: Test already in progress", "Walk Test completed successfully"}));

    // Unlocked: every tab and all three toolbar controls, the port list too while connected.
    const RunView after = view();
    // Entry 2 is absent because the Hardware Test tab is the current one, which view() skips.
    QCOMPARE(after.enabled_other_tabs, (QStringList{CONNECTED_TABS.at(0), CONNECTED_TABS.at(1), CONNECTED_TABS.at(3)}));
    QVERIFY(after.connect_enabled);
    QVERIFY(after.refresh_enabled);
    QVERIFY(after.ports_enabled);
    QVERIFY(after.ping_active);
    QVERIFY(rig->closer.seen.isEmpty());
}

void TestHardwareFlow::notStarted_reportsTestFailed_data()
{
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<QString>("log_line");
    QTest::addColumn<int>("min_ms");

    // Silence has to be waited out, about 2 s, so at least 1800 ms must pass. The other row's
    // answer arrives at once and is wrong as a whole, so it has no minimum.
    QTest::newRow("silent device") << QByteArray() << "ERROR: Device did not start test (got: )" << 1800;
    QTest::newRow("two answers read together")
        << QByteArray("running;ok;\r\n") << "ERROR: Device did not start test (got: running;ok;)" << 0;
}

void TestHardwareFlow::notStarted_reportsTestFailed()
{
    QFETCH(QByteArray, answer);
    QFETCH(QString, log_line);
    QFETCH(int, min_ms);

    connect_device();
    rig->device.set_hook([answer](const Request &request, int, const SimulatedDevice::ModelCall &model) -> Reply {
        if (!is_diag(request, QStringLiteral("walk")))
            return model();
        // An empty answer in the row stands for no reply at all, not for a reply of zero bytes.
        return answer.isEmpty() ? reply::silence() : reply::bytes(answer);
    });

    QElapsedTimer timer;
    timer.start();
    // Starts true so that the check at the end also fails if no sample ever met the box.
    bool ping_during_box = true;
    rig->sample([&] {
        // The cast gives null while the progress dialog or nothing is on top, so just the samples
        // taken under a message box count.
        if (qobject_cast<QMessageBox *>(QApplication::activeModalWidget()))
            ping_during_box = rig->ping_timer()->isActive();
    });
    run(rig->walk_btn());
    const qint64 elapsed = timer.elapsed();

    QCOMPARE(log_lines(), (QStringList{"Starting Walk Test...", log_line}));
    QCOMPARE(rig->closer.seen.size(), 1);
    QCOMPARE(rig->closer.seen.at(0).title, QStringLiteral("Test Failed"));
    QCOMPARE(rig->closer.seen.at(0).text, QStringLiteral("Device did not acknowledge test start."));
    QCOMPARE(rig->closer.seen.at(0).icon, QMessageBox::Warning);
    // The upper bound lies far below the 12 s completion limit, so the failure must come from the
    // wait for the start.
    QVERIFY2(elapsed >= min_ms && elapsed < 4000, qPrintable(QString::number(elapsed)));
    // The watchdog waits for the box to be dismissed, then runs again.
    QVERIFY(!ping_during_box);
    QVERIFY(rig->ping_timer()->isActive());
    QVERIFY(!rig->test_dialog()->isVisible());
}

void TestHardwareFlow::stepAcknowledgedNeverCompleted_reportsTimeoutAfter12s()
{
    connect_device();
    rig->device.set_hook([](const Request &request, int, const SimulatedDevice::ModelCall &model) -> Reply {
        if (!is_diag(request, QStringLiteral("step")))
            return model();
        // Keeps the first part of the model's reply and drops the rest, so the run gets past its
        // start and then waits for a completion that does not come.
        return model().mid(0, 1); // the acknowledgement, never the completion
    });

    QElapsedTimer timer;
    timer.start();
    run(rig->step_btn());
    const qint64 elapsed = timer.elapsed();

    QCOMPARE(log_lines(), (QStringList{"Starting Step Test...", "ERROR: Test timeout (no response after 12s)"}));
    QCOMPARE(rig->closer.seen.size(), 1);
    QCOMPARE(rig->closer.seen.at(0).title, QStringLiteral("Test Timeout"));
    QCOMPARE(rig->closer.seen.at(0).text, QStringLiteral("Device did not respond within 12 seconds."));
    // Allows half a second below the 12 s limit and 4 s above it, for timer granularity and a slow
    // machine.
    QVERIFY2(elapsed >= 11500 && elapsed < 16000, qPrintable(QString::number(elapsed)));
    // The dialog counted while the run pumped events, up to the step scenario's maximum.
    QCOMPARE(rig->test_dialog()->progress_bar->maximum(), 12);
    // Well under the 12 possible counts, which leaves room for late ticks while still proving that
    // the dialog was kept alive.
    QVERIFY(rig->test_dialog()->elapsed >= 5);
    QVERIFY(!rig->test_dialog()->isVisible());
    QVERIFY(rig->ping_timer()->isActive());
}

void TestHardwareFlow::hangUpDuringRun_disconnectsAndUnlocks()
{
    rig->enable_logging()->setChecked(true);
    connect_device();
    // The acknowledgement goes out, then the line drops after 300 ms, half of the 600 ms the
    // diagnostic lasts, so the run is certainly waiting for its completion.
    rig->device.set_hook([](const Request &request, int, const SimulatedDevice::ModelCall &model) -> Reply {
        if (!is_diag(request, QStringLiteral("walk")))
            return model();
        // The line goes before the completion is due.
        return reply::then(model().mid(0, 1), reply::hang_up(300));
    });
    // Held directly because the disconnect takes the tab out of the window, after which the rig no
    // longer finds it or its log.
    const QPointer<HardwareTestTab> tab = rig->hardware_test_tab();

    run(tab->walk_btn);

    // The tab must outlive the click that started the run, although the disconnect happened inside
    // it; its deletion is awaited at the end of the test.
    QVERIFY(tab);
    const QStringList lines = tab->log_text->toPlainText().split(QLatin1Char('\n'));
    QCOMPARE(lines.size(), 2);
    QCOMPARE(lines.at(0), QStringLiteral("Starting Walk Test..."));
    // "ERROR: " is 7 characters long, so a size above 7 means that a reason follows. The wording
    // is left open.
    QVERIFY2(lines.at(1).startsWith(QLatin1String("ERROR: ")) && lines.at(1).size() > 7, qPrintable(lines.at(1)));
    // A lost link must be reported as such, not waited out until the step or walk limit.
    QVERIFY(!lines.at(1).startsWith(QLatin1String("ERROR: Test timeout")));

    // The disconnect sequence ran: the window is back to its disconnected state, unlocked.
    QVERIFY(!rig->link_open());
    QVERIFY(!rig->test_dialog()->isVisible());
    QCOMPARE(rig->connect_btn()->text(), QStringLiteral("Connect"));
    QVERIFY(rig->connect_btn()->isEnabled());
    QVERIFY(rig->refresh_btn()->isEnabled());
    QVERIFY(rig->port_combo()->isEnabled());
    QVERIFY(!rig->ping_timer()->isActive());
    QVERIFY(!rig->window.test_in_progress());
    QCOMPARE(rig->tab_texts(), DISCONNECTED_TABS);
    for (int i = 0; i < rig->tabs()->count(); ++i)
        QVERIFY(rig->tabs()->isTabEnabled(i));
    QVERIFY(rig->console.out.contains(QStringLiteral("Disconnected")));
    // Being the last text, it also shows that nothing more was traced after the disconnect.
    QVERIFY(rig->debug_text().endsWith(QStringLiteral("--- Disconnected ---\n")));
    // Unlike a failed start or a timeout, a lost line is reported in the log without a message
    // box.
    QVERIFY(rig->closer.seen.isEmpty());
    QTRY_VERIFY(tab.isNull());
}

QTEST_MAIN(TestHardwareFlow)
#include "test_hardware_flow.moc"
