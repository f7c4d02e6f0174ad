#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

class HardwareTestTab;
class LinkClaimHost;
class MainWindow;

// The window's side of the hardware tests: the Hardware Test tab while a supported device is
// connected, and a scenario's run with the link claimed (the watchdog quiet, the window locked, the
// progress dialog up), reported in the tab's log. It works on the window's public fields
// (hardware_test_tab, test_dialog, the link and its client); what the window itself must do about
// a run goes out as the signals below.
class HardwareTestOrchestrator : public QObject
{
    Q_OBJECT
public:
    HardwareTestOrchestrator(MainWindow &window, LinkClaimHost &host);

    // A fresh tab for each connection, before the Debug tab, for a supported type only.
    void add_tab(const QString &device_type);
    void remove_tab();
    void run(const QString &scenario, int timeout);
    // The lock of a run: every tab but the current one, and the toolbar's connect button, refresh
    // button and port list.
    void set_tabs_enabled(bool enabled);
    // Asks whether to quit during a run; true when the window may close once the link is free.
    bool confirm_quit();

signals:
    // The exchange ended with a link failure: the device is gone, and the window settles the link
    // at once instead of waiting for the watchdog.
    void link_failed(const QString &error);
    // A run that failed, with the box's title and text in the user's language.
    void run_failed(const QString &title, const QString &message);

private:
    struct Run;

    // The dialog shown while the diagnostic exchange runs, with the test's name in the user's
    // language; returns what the exchange brought.
    Run _run(const QString &scenario, const QString &shown_name, int timeout);
    // The run's line in the tab's log, with the catalogue's name, and for a failure its box (run_failed).
    void _report(const QPointer<HardwareTestTab> &tab, const Run &run, const QString &test_name, int timeout);

    MainWindow &window_;
    LinkClaimHost &host_;
};
