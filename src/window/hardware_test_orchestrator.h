#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <memory>

class ConfigManager;
class DebugTab;
class HardwareTestTab;
class LinkClaimHost;
class QTabWidget;
class QWidget;
class SerialManager;
class TestProgressDialog;

// The window's side of the hardware tests: the Hardware Test tab while a supported device is
// connected, and a scenario's run with the link claimed (the watchdog quiet, the window locked, the
// progress dialog up), reported in the tab's log. It works on the parts it is given (Parts); what
// the window itself must do about a run goes out as the signals below.
class HardwareTestOrchestrator : public QObject
{
    Q_OBJECT
public:
    // What the tests work on, all of it the window's.
    struct Parts
    {
        // The parent of the progress dialog and of the question.
        QWidget &window;
        QTabWidget &tabs;
        // The Hardware Test tab goes just before it.
        DebugTab &debug_tab;
        // The device types that get the tab.
        const QStringList &supported_devices;
        SerialManager &link;
        // The window's config_manager, which runs the scenario.
        const std::unique_ptr<ConfigManager> &client;
        // The window's hardware_test_tab and test_dialog, which this keeps.
        HardwareTestTab *&tab;
        TestProgressDialog *&dialog;
    };

    HardwareTestOrchestrator(const Parts &parts, LinkClaimHost &host);

    // A fresh tab for each connection, before the Debug tab, for a supported type only.
    void add_tab(const QString &device_type);
    void remove_tab();
    void run(const QString &scenario, int timeout);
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

    const Parts parts_;
    LinkClaimHost &host_;
};
