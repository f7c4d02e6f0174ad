#pragma once

#include <QByteArray>
#include <QMainWindow>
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
class QComboBox;
class QPushButton;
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

    // Set from an upload request until the upload has ended: the upload owns the link then.
    bool ota_in_progress = false;
    // Set while a hardware test runs.
    bool test_in_progress = false;

    const QStringList supported_devices{SUPPORTED_DEVICE_TYPE};

public slots:
    void _refresh_ports();
    void _toggle_connection();
    void _handle_device_reboot();
    void _check_connection();
    void _show_about();
    void _handle_ota_start();
    void _handle_ota_finish(bool success);
    void _handle_test_request(const QString &scenario, int timeout);

public:
    void _handle_debug_log(const QString &direction, const QString &text);
    void _do_ota_upload(const QByteArray &firmware);
    void _handle_ota_progress(int percent);
    void _handle_ota_log(const QString &text);
    void _add_hardware_test_tab(const QString &device_type);
    void _remove_hardware_test_tab();
    void _set_tabs_enabled(bool enabled);
    void _show_test_error(const QString &title, const QString &message);

private:
    void _init_ui();
    void _create_menu_bar();
    void _create_toolbar();
    void _connect();
    void _disconnect();
    // Disconnect steps shared by a normal disconnect and an aborted connect: link closed,
    // watchdog stopped, toolbar, Configuration tab and Hardware Test tab back to Disconnected.
    void _close_link_and_reset();
    // The trace callback handed to every configuration client: routes to the Debug tab.
    std::function<void(const QString &, const QString &)> _trace_router();
    // Closes the link after a link failure inside the connect sequence and shows it.
    void _abort_connect(const QString &error);
    // Marks the upload as owner of the link and keeps the other link users' tabs disabled.
    void _set_ota_lock(bool locked);
};
