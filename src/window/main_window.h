#pragma once

#include <QByteArray>
#include <QMainWindow>
#include <QStringList>
#include <functional>
#include <memory>

#include "debug_tab.h"
#include "device_type.h"
#include "firmware_proof.h"
#include "hardware_test_orchestrator.h"
#include "link_claim.h"
// Complete for the users of port_combo, who treat it as the QComboBox it is.
#include "port_combo.h"
#include "reconnect_watch.h"
#include "serial_manager.h"
#include "status_line.h"
#include "upload_orchestrator.h"
#include "widgets/wrapping_label.h"

class ConfigManager;
class OTAManager;
class ConfigTab;
class OTATab;
class HardwareTestTab;
class TestProgressDialog;
class QCloseEvent;
class QPushButton;
class QShowEvent;
class QTabWidget;
class QTimer;
class SettingsKeeper;

// The hub: owns the link, the protocol clients and every tab; runs the frame, the connection
// lifecycle and its watchdog. The firmware upload and the hardware tests run in units of their own
// (UploadOrchestrator, HardwareTestOrchestrator), which the handlers below forward to; they and the
// reconnect watch work on the parts they are given and ask the window for the rest through its
// narrow sides (LinkClaimHost, ReconnectHost). Only the window sets its controls' states, all in
// _update_controls.
class MainWindow : public QMainWindow, private LinkClaimHost, private ReconnectHost
{
    Q_OBJECT
public:
    // Interval of the connection watchdog's ping.
    static constexpr int PING_INTERVAL_MS = 2000;
    // Delay between an upload request and its start.
    static constexpr int OTA_START_DELAY_MS = UploadOrchestrator::START_DELAY_MS;
    // Delay after a successful upload before the tab's button and status are reset.
    static constexpr int OTA_RESET_DELAY_MS = UploadOrchestrator::RESET_DELAY_MS;

    // port_source says where the port list's names come from: the system's enumeration when empty.
    explicit MainWindow(QWidget *parent = nullptr, PortSource port_source = {});
    ~MainWindow() override;

    SerialManager serial_manager;
    std::unique_ptr<ConfigManager> config_manager;
    std::unique_ptr<OTAManager> ota_manager;
    HardwareTestTab *hardware_test_tab = nullptr;
    QTimer *ping_timer = nullptr;
    QTabWidget *tabs = nullptr;
    ConfigTab *config_tab = nullptr;
    OTATab *ota_tab = nullptr;
    DebugTab *debug_tab = nullptr;
    PortCombo *port_combo = nullptr;
    QPushButton *refresh_btn = nullptr;
    // Names a port the system does not list: a device path, a by-id link or a port URL.
    QPushButton *other_port_btn = nullptr;
    QPushButton *connect_btn = nullptr;
    TestProgressDialog *test_dialog = nullptr;
    // The status bar's line: the connection's state, why the last connect failed, the newest event,
    // and beside it the button of a watch for a device that went.
    StatusLine *status_line = nullptr;
    // Its text.
    WrappingLabel *connection_status_label = nullptr;
    // The port of the last connect attempt, as the port list knew it (its USB serial number
    // too): the device a watch waits for and whose next connect proves an upload, once the
    // window has seen it gone (a lost link, an unanswered query, a port no longer listed).
    PortInfo current_device;
    FirmwareProof firmware_proof;
    // Back up, restore, and the settings kept across an update.
    SettingsKeeper *settings_keeper = nullptr;

    const QStringList supported_devices{SUPPORTED_DEVICE_TYPE};

    // Whether an upload holds the link: from its request until it has ended.
    bool ota_in_progress() const { return link_held_by == LinkHolder::Upload; }
    // Whether a hardware test holds the link: from its request until its report has ended.
    bool test_in_progress() const { return link_held_by == LinkHolder::Test; }

public slots:
    // Public for the tests and tools that call them directly.
    void _check_connection();
    void _show_about();
    void _handle_test_request(const QString &scenario, int timeout) { tests->run(scenario, timeout); }

protected:
    // Asks first while an upload or a test holds the link, and closes only once it is free.
    void closeEvent(QCloseEvent *event) override;
    // The frame is known once the window is shown: it is fitted to the screen then.
    void showEvent(QShowEvent *event) override;

private:
    // Where the link was lost: inside the connect sequence the window never showed Connected.
    enum class LinkLoss { Connecting, Connected };

    void _init_ui();
    void _create_menu_bar();
    void _create_toolbar();
    void _create_status_bar();
    void _refresh_ports();
    // "Other port…": asks for a path or URL; a good one joins the port list, a bad one is said in
    // the status bar and changes nothing.
    void _name_other_port();

    void _toggle_connection();
    // The connect sequence, in its steps: open the link, identify the device, then take it (or
    // turn it away).
    void _connect();
    bool _open_link(const QString &port);
    void _reject_device(const QString &port, const QString &shown_type);
    void _take_device(const QString &port, std::unique_ptr<ConfigManager> client, const QString &device_type,
                      const QString &shown_type);
    void _disconnect();
    // The one place that sets the controls' enabled states (and the connect button's text): each
    // is derived from the window's state below, and every change of that state ends here.
    void _update_controls();
    // Disconnect steps shared by a normal disconnect and an aborted connect: link closed,
    // watchdog stopped, toolbar, Configuration tab and Hardware Test tab back to Disconnected.
    void _close_link_and_reset();
    // Closes the link after a link failure inside the connect sequence and shows it.
    void _abort_connect(const QString &port, const QString &error);
    // Every loss of the link ends here: the window back to Disconnected, and the status bar says
    // `why`. Once Connected, nothing when the link has closed meanwhile, whose own text stands.
    void _handle_link_lost(const QString &why, LinkLoss where = LinkLoss::Connected);
    void _handle_device_reboot();
    // After a successful save: the status bar names what the save left unchanged on the device.
    void _handle_config_saved(const QStringList &left_unchanged);
    void _handle_debug_log(const QString &direction, const QString &text) { debug_tab->append_trace(direction, text); }
    // The trace callback handed to every configuration client: routes to the Debug tab.
    std::function<void(const QString &, const QString &)> _trace_router();

    // The upload's handlers, forwarded to its unit.
    void _handle_ota_start() { uploads->request(); }
    void _do_ota_upload(const QByteArray &firmware);
    void _handle_ota_progress(int percent) { uploads->show_progress(percent); }
    void _handle_ota_log(const QString &text) { uploads->show_log(text); }
    void _handle_ota_finish(bool success);

    // The tests' handlers, forwarded to their unit (_handle_test_request above too).
    void _add_hardware_test_tab(const QString &device_type);
    void _remove_hardware_test_tab();
    void _show_test_error(const QString &title, const QString &message);

    // What a claim on the link asks of the window.
    bool link_open() const override { return serial_manager.is_connected(); }
    LinkHolder link_holder() const override { return link_held_by; }
    void set_link_claim(LinkHolder claim_holder, bool controls_locked) override;
    void set_watchdog_running(bool running) override;
    void set_trace_attached(bool attached) override;
    void show_status(const QString &text) override { status_line->show_text(text); }
    // The status bar says why the device went, with the button that waits for it to come back.
    void offer_watch(const QString &text) { watch->offer(text, current_device); }
    // Back to the connected state's text, once an upload or a test is over.
    void show_link_status() override;
    // Closes the window, from the event loop, when the user chose to quit while the link was held.
    void link_released() override;

    // What a watch asks of the window once its device answers.
    bool refresh_ports_listing(const QString &port) override;
    void connect_to(const QString &port) override;
    bool named_by_user(const QString &port) const override { return port_combo->is_named(port); }

    // The state the controls are derived from (_update_controls), beside the link's own.
    // Connected as the sequences left it: from the connect sequence's taking a supported device to
    // the disconnect sequence. A link that failed meanwhile is closed by the next of them.
    bool device_connected = false;
    // Who holds the link, and whether its claim keeps the controls locked (a test unlocks them
    // ahead of its report).
    LinkHolder link_held_by = LinkHolder::None;
    bool claim_locked = false;
    // An upload's image is on its way.
    bool upload_running = false;
    // The end of a test run left the port list and refresh button enabled, while still connected.
    bool ports_freed_by_test = false;
    // The user chose to quit while the link was held: the window closes once it is free.
    bool quit_requested = false;
    // What the status bar says while connected and the link is free.
    QString connected_status;
    bool frame_fitted = false;
    // Declared last, so that they go first: a claim they still hold then gives back the members
    // above while those are there.
    std::unique_ptr<UploadOrchestrator> uploads;
    std::unique_ptr<HardwareTestOrchestrator> tests;
    std::unique_ptr<ReconnectWatch> watch;
};
