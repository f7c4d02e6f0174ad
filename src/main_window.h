#pragma once

#include <QByteArray>
#include <QMainWindow>
#include <QPointer>
#include <QStringList>
#include <functional>
#include <memory>

#include "device_type.h"
#include "serial_manager.h"

class ConfigManager;
class OTAManager;
class ConfigTab;
class OTATab;
class DebugTab;
class HardwareTestTab;
class TestProgressDialog;
class QCloseEvent;
class QComboBox;
class WrappingLabel;
class QPushButton;
class QShowEvent;
class QTabWidget;
class QTimer;

// The hub: owns the link, the protocol clients and every tab; runs the connection lifecycle,
// the watchdog, the firmware upload and the hardware tests.
class MainWindow : public QMainWindow
{
    Q_OBJECT
public:
    // Interval of the connection watchdog's ping.
    static constexpr int PING_INTERVAL_MS = 2000;
    // Delay between an upload request and its start.
    static constexpr int OTA_START_DELAY_MS = 100;
    // Delay after a successful upload before the tab's button and status are reset.
    static constexpr int OTA_RESET_DELAY_MS = 5000;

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
    QComboBox *port_combo = nullptr;
    QPushButton *refresh_btn = nullptr;
    QPushButton *connect_btn = nullptr;
    TestProgressDialog *test_dialog = nullptr;
    // The status bar's text: the connection's state, and why the last connect failed.
    WrappingLabel *connection_status_label = nullptr;

    const QStringList supported_devices{SUPPORTED_DEVICE_TYPE};

    // Whether an upload holds the link: from its request until it has ended.
    bool ota_in_progress() const;
    // Whether a hardware test holds the link: from its request until its report has ended.
    bool test_in_progress() const;

public slots:
    // Public for the tests and tools that call them directly.
    void _check_connection();
    void _show_about();
    void _handle_test_request(const QString &scenario, int timeout);

protected:
    // Asks first while an upload or a test holds the link, and closes only once it is free.
    void closeEvent(QCloseEvent *event) override;
    // The frame is known once the window is shown: it is fitted to the screen then.
    void showEvent(QShowEvent *event) override;

private:
    // Who holds the link besides the window's own configuration traffic.
    enum class LinkHolder { None, Upload, Test };
    class LinkClaim;
    struct TestRun;

    void _init_ui();
    void _create_menu_bar();
    void _create_toolbar();
    void _create_status_bar();
    void _refresh_ports();
    // Moves and shrinks the window just enough for its frame to fit the screen's available area.
    void _fit_to_screen();
    void _show_status(const QString &text);
    // Back to the connected state's text, once an upload or a test is over; nothing when the link
    // has closed meanwhile, whose text says why.
    void _show_link_status();

    void _toggle_connection();
    void _connect();
    void _disconnect();
    // Disconnect steps shared by a normal disconnect and an aborted connect: link closed,
    // watchdog stopped, toolbar, Configuration tab and Hardware Test tab back to Disconnected.
    void _close_link_and_reset();
    // Closes the link after a link failure inside the connect sequence and shows it.
    void _abort_connect(const QString &port, const QString &error);
    void _handle_device_reboot();
    // After a successful save: the status bar names what the save left unchanged on the device.
    void _handle_config_saved(const QStringList &left_unchanged);
    void _handle_debug_log(const QString &direction, const QString &text);
    // The trace callback handed to every configuration client: routes to the Debug tab.
    std::function<void(const QString &, const QString &)> _trace_router();

    void _handle_ota_start();
    void _do_ota_upload(const QByteArray &firmware);
    void _handle_ota_progress(int percent);
    void _handle_ota_log(const QString &text);
    void _handle_ota_finish(bool success);

    void _add_hardware_test_tab(const QString &device_type);
    void _remove_hardware_test_tab();
    // The dialog shown while the diagnostic exchange runs, with the test's name in the user's
    // language; returns what the exchange brought.
    TestRun _run_test(const QString &scenario, const QString &shown_name, int timeout);
    // The run's line in the tab's log, with the catalogue's name, and, for a failure, its box.
    void _report_test(const QPointer<HardwareTestTab> &tab, const TestRun &run, const QString &test_name, int timeout);
    void _set_tabs_enabled(bool enabled);
    void _show_test_error(const QString &title, const QString &message);

    // Closes the window, from the event loop, when the user chose to quit while the link was held.
    void _close_if_quitting();

    LinkHolder link_holder = LinkHolder::None;
    // Starts a requested upload from the event loop, with the image read at the request.
    QTimer *ota_start_timer = nullptr;
    QByteArray ota_image;
    // Resets the tab's button and status a while after a successful upload.
    QTimer *ota_reset_timer = nullptr;
    // The user chose to quit while the link was held: the window closes once it is free.
    bool quit_requested = false;
    // The device took an image: the silence that follows is its install, not a fault.
    bool installing_firmware = false;
    // What the status bar says while connected and the link is free.
    QString connected_status;
    bool frame_fitted = false;
    // The upload's claim on the link, from its request to its end. Declared last, so that it is
    // given back before the members it restores go.
    std::unique_ptr<LinkClaim> upload_claim;
};
