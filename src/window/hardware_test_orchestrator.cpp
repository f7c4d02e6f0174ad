#include "hardware_test_orchestrator.h"

#include <QApplication>
#include <QMessageBox>
#include <QTabBar>
#include <QTabWidget>
#include <optional>
#include <tuple>

#include "config_manager.h"
#include "debug_tab.h"
#include "device_vocabulary.h"
#include "hardware_test_tab.h"
#include "link_claim.h"
#include "serial_manager.h"
#include "status_texts.h"
#include "test_progress_dialog.h"

// What a diagnostic run brought: its two answers, or the link's failure instead.
struct HardwareTestOrchestrator::Run
{
    QString initial;
    QString final_answer;
    // The first answer as read, for the log to show.
    DeviceText initial_text;
    std::optional<QString> link_error;
};

namespace {

// A line in a Hardware Test tab's log, unless a disconnect during the run has removed the tab.
void log_to(const QPointer<HardwareTestTab> &tab, const QString &line)
{
    if (tab)
        tab->append_log(line);
}

} // namespace

HardwareTestOrchestrator::HardwareTestOrchestrator(const Parts &parts, LinkClaimHost &host) : parts_(parts), host_(host)
{}

void HardwareTestOrchestrator::add_tab(const QString &device_type)
{
    if (!parts_.supported_devices.contains(device_type))
        return;
    // Each connection gets a fresh tab; a leftover one would otherwise stay in the tab bar.
    remove_tab();

    QTabWidget *tabs = &parts_.tabs;
    auto *tab = new HardwareTestTab(tabs);
    tab->setObjectName(QStringLiteral("hardware_test_tab"));
    parts_.tab = tab;
    connect(tab, &HardwareTestTab::test_requested, this, &HardwareTestOrchestrator::run);
    //: Tab label: keep the leading emoji and its space
    const int index = tabs->insertTab(tabs->indexOf(&parts_.debug_tab), tab, tr("🔧 Hardware Test"));
    //: The Hardware Test tab's name for screen readers: its label without the emoji
    tabs->tabBar()->setAccessibleTabName(index, tr("Hardware Test"));
}

void HardwareTestOrchestrator::remove_tab()
{
    if (!parts_.tab)
        return;
    const int index = parts_.tabs.indexOf(parts_.tab);
    if (index >= 0)
        parts_.tabs.removeTab(index);
    // Deferred: the removal can come from inside this tab's own Run handler.
    parts_.tab->deleteLater();
    parts_.tab = nullptr;
}

void HardwareTestOrchestrator::run(const QString &scenario, int timeout)
{
    // The run below may end in a disconnect, which drops the tab from hardware_test_tab.
    const QPointer<HardwareTestTab> tab = parts_.tab;

    // The modal dialog alone does not keep a second request out (Escape closes it), and an upload
    // owns the link while it runs.
    if (host_.link_holder() == LinkHolder::Test) {
        log_to(tab, QStringLiteral("ERROR: Test already in progress"));
        return;
    }
    if (host_.link_holder() == LinkHolder::Upload) {
        log_to(tab, QStringLiteral("ERROR: Firmware upload in progress"));
        return;
    }
    if (!parts_.link.is_connected() || !parts_.client) {
        log_to(tab, QStringLiteral("ERROR: Not connected to device"));
        return;
    }

    // The log says the catalogue's name, as zelvo-cli does; the status bar and the dialog the user's.
    const QString test_name = HardwareTestTab::TESTS.value(scenario).title;
    const QString shown_name = HardwareTestTab::translated(test_name);
    // The watchdog comes back only after the report, once a failure's box has been dismissed.
    LinkClaim claim(host_, LinkHolder::Test, status_texts::running_test(shown_name));
    const Run outcome = _run(scenario, shown_name, timeout);
    claim.unlock_controls();
    _report(tab, outcome, test_name, timeout);
}

HardwareTestOrchestrator::Run HardwareTestOrchestrator::_run(const QString &scenario, const QString &shown_name,
                                                             int timeout)
{
    // The previous run's dialog is kept until now so that test_dialog never dangles.
    TestProgressDialog *&dialog = parts_.dialog;
    if (dialog)
        dialog->deleteLater();
    dialog = new TestProgressDialog(shown_name, timeout, &parts_.window);
    dialog->setObjectName(QStringLiteral("test_dialog"));
    dialog->show();
    QApplication::processEvents();

    Run run;
    try {
        std::tie(run.initial, run.final_answer) =
            parts_.client->run_diagnostic(scenario, timeout, [] { QApplication::processEvents(); });
        run.initial_text = parts_.client->last_diagnostic.first;
    } catch (const SerialError &e) {
        run.link_error = e.text();
    }
    dialog->close_dialog();
    return run;
}

void HardwareTestOrchestrator::_report(const QPointer<HardwareTestTab> &tab, const Run &run, const QString &test_name,
                                       int timeout)
{
    // The log's lines stay English, as zelvo-cli prints them; the boxes speak the user's language.
    if (run.link_error) {
        log_to(tab, QStringLiteral("ERROR: %1").arg(*run.link_error));
        emit link_failed(*run.link_error);
        return;
    }
    switch (device_vocabulary::diagnostic_outcome(run.initial, run.final_answer)) {
    case device_vocabulary::DiagnosticOutcome::NotStarted:
        // The device's answer as the trace shows it (a late dump may have brought the password).
        log_to(
            tab,
            QStringLiteral("ERROR: Device did not start test (got: %1)").arg(parts_.client->shown(run.initial_text)));
        emit run_failed(tr("Test Failed"), tr("Device did not acknowledge test start."));
        break;
    case device_vocabulary::DiagnosticOutcome::Finished:
        log_to(tab, QStringLiteral("%1 completed successfully").arg(test_name));
        break;
    case device_vocabulary::DiagnosticOutcome::NotFinished:
        log_to(tab, QStringLiteral("ERROR: Test timeout (no response after %1s)").arg(timeout));
        emit run_failed(tr("Test Timeout"), tr("Device did not respond within %n seconds.", nullptr, timeout));
        break;
    }
}

bool HardwareTestOrchestrator::confirm_quit()
{
    //: Title of a box that asks Yes or No
    return QMessageBox::question(&parts_.window, tr("Confirm"), tr("A hardware test is running. Quit anyway?"),
                                 QMessageBox::Yes | QMessageBox::No)
           == QMessageBox::Yes;
}
