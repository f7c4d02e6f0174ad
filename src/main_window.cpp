#include "main_window.h"

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QToolBar>

#include "about_dialog.h"
#include "app_identity.h"
#include "config_manager.h"
#include "config_tab.h"
#include "console.h"
#include "debug_tab.h"
#include "devices/station_zelvo.h"
#include "hardware_test_tab.h"
#include "ota_manager.h"
#include "ota_tab.h"
#include "test_progress_dialog.h"
#include "widgets/progress_button.h"

namespace {

// The single entry of an empty port list; the connect sequence ignores it.
const QString NO_DEVICE_FOUND = QStringLiteral("No device found");
constexpr int PORT_COMBO_MIN_WIDTH = 150;
constexpr int WINDOW_LEFT = 100;
constexpr int WINDOW_TOP = 100;
constexpr int WINDOW_WIDTH = 900;
constexpr int WINDOW_HEIGHT = 700;

} // namespace

MainWindow::MainWindow(QWidget *parent, PortSource port_source) : QMainWindow(parent)
{
    if (port_source)
        serial_manager.port_source = std::move(port_source);
    ping_timer = new QTimer(this);
    ping_timer->setSingleShot(false);
    connect(ping_timer, &QTimer::timeout, this, &MainWindow::_check_connection);

    _init_ui();
    _refresh_ports();
}

// Defined here, where the client classes are complete, so the unique_ptrs can destroy them.
MainWindow::~MainWindow() = default;

void MainWindow::_init_ui()
{
    setWindowTitle(QStringLiteral("Setup Zelvo"));
    setWindowIcon(app_icon());
    setGeometry(WINDOW_LEFT, WINDOW_TOP, WINDOW_WIDTH, WINDOW_HEIGHT);

    _create_menu_bar();
    _create_toolbar();

    tabs = new QTabWidget(this);
    tabs->setObjectName(QStringLiteral("tabs"));
    setCentralWidget(tabs);

    // Tab labels lead with an emoji; screen readers get the words alone.
    config_tab = new ConfigTab(tabs);
    config_tab->setObjectName(QStringLiteral("config_tab"));
    tabs->tabBar()->setAccessibleTabName(tabs->addTab(config_tab, QStringLiteral("\u2699\uFE0F Configuration")),
                                         QStringLiteral("Configuration"));

    ota_tab = new OTATab(tabs);
    ota_tab->setObjectName(QStringLiteral("ota_tab"));
    tabs->tabBar()->setAccessibleTabName(tabs->addTab(ota_tab, QStringLiteral("\U0001F4E6 Firmware Update")),
                                         QStringLiteral("Firmware Update"));

    debug_tab = new DebugTab(tabs);
    debug_tab->setObjectName(QStringLiteral("debug_tab"));
    tabs->tabBar()->setAccessibleTabName(tabs->addTab(debug_tab, QStringLiteral("\U0001F41B Debug")),
                                         QStringLiteral("Debug"));

    connect(ota_tab, &OTATab::ota_started, this, &MainWindow::_handle_ota_start);
    connect(ota_tab, &OTATab::ota_finished, this, &MainWindow::_handle_ota_finish);
}

void MainWindow::_create_menu_bar()
{
    QMenu *help_menu = menuBar()->addMenu(QStringLiteral("Help"));
    QAction *about_action = help_menu->addAction(QStringLiteral("About"));
    connect(about_action, &QAction::triggered, this, &MainWindow::_show_about);
}

void MainWindow::_create_toolbar()
{
    QToolBar *toolbar = new QToolBar(QStringLiteral("Device"), this);
    toolbar->setObjectName(QStringLiteral("Device"));
    toolbar->setMovable(false);
    addToolBar(Qt::TopToolBarArea, toolbar);

    auto *port_label = new QLabel(QStringLiteral("Device:"), toolbar);
    toolbar->addWidget(port_label);
    toolbar->addSeparator();

    port_combo = new QComboBox(toolbar);
    port_combo->setObjectName(QStringLiteral("port_combo"));
    port_combo->setMinimumWidth(PORT_COMBO_MIN_WIDTH);
    port_combo->setEditable(false);
    // Without these a combo box is read out as its current entry alone: the name serves where
    // the platform reads names, the label (as buddy) where it reads a combo's label relation.
    port_combo->setAccessibleName(QStringLiteral("Serial port"));
    port_label->setBuddy(port_combo);
    toolbar->addWidget(port_combo);

    refresh_btn = new QPushButton(QStringLiteral("\U0001F504"), toolbar);
    refresh_btn->setObjectName(QStringLiteral("refresh_btn"));
    refresh_btn->setToolTip(QStringLiteral("Refresh port list"));
    refresh_btn->setAccessibleName(QStringLiteral("Refresh port list"));
    connect(refresh_btn, &QPushButton::clicked, this, &MainWindow::_refresh_ports);
    toolbar->addWidget(refresh_btn);

    toolbar->addSeparator();

    connect_btn = new QPushButton(QStringLiteral("Connect"), toolbar);
    connect_btn->setObjectName(QStringLiteral("connect_btn"));
    connect(connect_btn, &QPushButton::clicked, this, &MainWindow::_toggle_connection);
    toolbar->addWidget(connect_btn);
}

void MainWindow::_refresh_ports()
{
    port_combo->clear();
    const QStringList ports = serial_manager.get_available_ports();
    if (ports.isEmpty())
        port_combo->addItem(NO_DEVICE_FOUND);
    else
        port_combo->addItems(ports);
}

void MainWindow::_show_about()
{
    AboutDialog dialog(this);
    dialog.exec();
}

void MainWindow::_toggle_connection()
{
    if (serial_manager.is_connected())
        _disconnect();
    else
        _connect();
}

void MainWindow::_connect()
{
    // The upload owns the link from its request until it has ended.
    if (ota_in_progress)
        return;

    const QString port = port_combo->currentText();
    if (port.isEmpty() || port == NO_DEVICE_FOUND)
        return;

    if (!serial_manager.connect(port)) {
        console_line(QStringLiteral("Failed to connect to %1").arg(port));
        return;
    }

    debug_tab->append_info(QStringLiteral("Connected to %1").arg(port));

    auto client = std::make_unique<ConfigManager>(serial_manager, _trace_router());

    // Nothing guards these queries like the watchdog guards its ping: a link that fails here
    // must still leave the window usable and matching the link's state.
    try {
        const QString device_type = client->get_device();
        console_line(QStringLiteral("Device type: %1").arg(device_type));

        if (!supported_devices.contains(device_type)) {
            serial_manager.disconnect();
            QMessageBox::warning(this, QStringLiteral("Unsupported Device"),
                                 QStringLiteral("Device type '%1' is not supported.\nExpected: %2")
                                     .arg(device_type, SUPPORTED_DEVICE_TYPE));
            return;
        }

        connect_btn->setText(QStringLiteral("Disconnect"));
        port_combo->setEnabled(false);
        refresh_btn->setEnabled(false);
        config_manager = std::move(client);
        config_tab->set_config_manager(config_manager.get());
        config_tab->load_device(device_type);
        config_tab->load_all_config();
        ota_tab->set_current_version(config_manager->get_version());

        // Only the device form has reboot_requested; the placeholder is skipped.
        if (auto *form = qobject_cast<StationZelvoWidget *>(config_tab->current_widget))
            connect(form, &StationZelvoWidget::reboot_requested, this, &MainWindow::_handle_device_reboot);

        _add_hardware_test_tab(device_type);
        ping_timer->start(PING_INTERVAL_MS);
        console_line(QStringLiteral("Connected to %1").arg(port));
    } catch (const SerialError &e) {
        _abort_connect(e.text());
    }
}

void MainWindow::_abort_connect(const QString &error)
{
    _close_link_and_reset();
    console_line(QStringLiteral("Connection error: %1").arg(error));
    QMessageBox::warning(this, QStringLiteral("Connection Error"), error);
}

void MainWindow::_close_link_and_reset()
{
    ping_timer->stop();
    serial_manager.disconnect();
    connect_btn->setText(QStringLiteral("Connect"));
    port_combo->setEnabled(true);
    refresh_btn->setEnabled(true);
    config_tab->disconnect();
    _remove_hardware_test_tab();
}

void MainWindow::_disconnect()
{
    _close_link_and_reset();
    debug_tab->append_info(QStringLiteral("Disconnected"));
    console_line(QStringLiteral("Disconnected"));
}

void MainWindow::_handle_device_reboot()
{
    console_line(QStringLiteral("Device rebooting, disconnecting..."));
    // The watchdog may have disconnected already, while the form's reboot box was open.
    if (serial_manager.is_connected())
        _toggle_connection();
}

void MainWindow::_check_connection()
{
    debug_log(QStringLiteral("_check_connection() called"));

    if (!config_manager || !serial_manager.is_connected()) {
        debug_log(QStringLiteral("Not connected or no config_manager, stopping timer"));
        ping_timer->stop();
        return;
    }

    debug_log(QStringLiteral("Sending ping..."));
    try {
        if (!config_manager->ping()) {
            console_line(QStringLiteral("Device disconnected (ping failed)"));
            debug_log(QStringLiteral("Ping returned False"));
            debug_tab->append_info(QStringLiteral("Device disconnected (ping timeout)"));
            _toggle_connection();
        } else {
            debug_log(QStringLiteral("Ping OK"));
        }
    } catch (const SerialError &e) {
        const QString error = e.text();
        console_line(QStringLiteral("Device disconnected (exception: %1)").arg(error));
        debug_log(QStringLiteral("Ping exception: %1").arg(error));
        debug_tab->append_info(QStringLiteral("Device disconnected (%1)").arg(error));
        _toggle_connection();
    }
}

std::function<void(const QString &, const QString &)> MainWindow::_trace_router()
{
    return [this](const QString &direction, const QString &text) { _handle_debug_log(direction, text); };
}

void MainWindow::_handle_debug_log(const QString &direction, const QString &text)
{
    if (direction == QLatin1String("tx"))
        debug_tab->append_tx(text);
    else
        debug_tab->append_rx(text);
}

// ---- Firmware upload ----

// The upload owns the link from the request until _do_ota_upload has returned, and
// ota_in_progress marks exactly that span. While it is set a second request is refused, the
// Configuration and Hardware Test tabs are disabled so no form action or test run can write to
// the link, _handle_test_request refuses, and the connect sequence will not start. Disconnect
// stays possible: the upload then fails at its next exchange, which finds the link closed.
void MainWindow::_handle_ota_start()
{
    if (ota_in_progress) {
        ota_tab->append_log(QStringLiteral("ERROR: Upload already in progress"));
        return;
    }
    if (test_in_progress) {
        ota_tab->append_log(QStringLiteral("ERROR: Hardware test in progress"));
        return;
    }
    if (!serial_manager.is_connected()) {
        ota_tab->append_log(QStringLiteral("ERROR: Not connected to device"));
        emit ota_tab->ota_finished(false);
        return;
    }

    _set_ota_lock(true);
    ping_timer->stop();
    // No command trace during the upload: the configuration client stays off the link.
    if (config_manager)
        config_manager->debug_callback = nullptr;
    ota_tab->append_log(QStringLiteral("Preparing OTA upload..."));
    debug_tab->append_info(QStringLiteral("OTA upload started"));

    ota_manager = std::make_unique<OTAManager>(serial_manager);
    ota_manager->set_callbacks([this](int percent) { _handle_ota_progress(percent); },
                               [this](const QString &line) { _handle_ota_log(line); });

    QFile file(ota_tab->firmware_path.value_or(QString()));
    QByteArray firmware;
    bool read_ok = file.open(QIODevice::ReadOnly);
    if (read_ok) {
        firmware = file.readAll();
        read_ok = file.error() == QFileDevice::NoError;
    }
    if (!read_ok) {
        const QString reason = file.errorString();
        file.close();
        _set_ota_lock(false);
        ota_tab->append_log(QStringLiteral("ERROR: Failed to read firmware: %1").arg(reason));
        _handle_ota_finish(false);
        return;
    }
    file.close();

    QTimer::singleShot(OTA_START_DELAY_MS, this, [this, firmware] { _do_ota_upload(firmware); });
}

void MainWindow::_do_ota_upload(const QByteArray &firmware)
{
    ota_tab->upload_btn->setEnabled(false);
    ota_tab->reset_progress();
    ota_tab->status_label->setText(QStringLiteral("Uploading..."));

    const bool success = ota_manager && ota_manager->upload_firmware(firmware);

    ota_tab->upload_btn->setEnabled(true);
    if (success) {
        ota_tab->set_progress(100);
        ota_tab->status_label->setText(QStringLiteral("Upload successful!"));
        static const char *const closing_lines[] = {
            "✅ Firmware upload completed",
            "",
            "📋 Next steps:",
            "  1. StationZelvo is rebooting (~2 seconds)",
            "  2. Bootloader will copy Slot B → Slot A (~8 seconds)",
            "  3. Bootloader validates the new firmware",
            "  4. Application starts with new firmware",
            "",
            "⏱️ Total time: ~10-12 seconds",
            "💡 The device will disconnect automatically",
        };
        for (const char *line : closing_lines)
            ota_tab->append_log(QString::fromUtf8(line));
        QTimer::singleShot(OTA_RESET_DELAY_MS, ota_tab, &OTATab::reset_upload_state);
    } else {
        ota_tab->reset_progress();
        ota_tab->status_label->setText(QStringLiteral("Upload failed"));
        ota_tab->append_log(QStringLiteral("❌ Firmware upload failed"));
    }

    // The link is free again before anyone hears of the outcome.
    _set_ota_lock(false);
    emit ota_tab->ota_finished(success);
}

void MainWindow::_handle_ota_progress(int percent)
{
    ota_tab->set_progress(percent);
    // The device's value as received; only the button clamps it.
    ota_tab->status_label->setText(QStringLiteral("Uploading... %1%").arg(percent));
    QApplication::processEvents();
}

void MainWindow::_handle_ota_log(const QString &text)
{
    ota_tab->append_log(text);
    QApplication::processEvents();
}

void MainWindow::_handle_ota_finish(bool success)
{
    if (serial_manager.is_connected()) {
        ping_timer->start(PING_INTERVAL_MS);
        if (config_manager)
            config_manager->debug_callback = _trace_router();
    }
    debug_tab->append_info(success ? QStringLiteral("OTA completed successfully - device rebooting")
                                   : QStringLiteral("OTA failed"));
}

void MainWindow::_set_ota_lock(bool locked)
{
    ota_in_progress = locked;
    config_tab->setEnabled(!locked);
    // A disconnect during the upload may have removed the Hardware Test tab meanwhile.
    if (hardware_test_tab)
        hardware_test_tab->setEnabled(!locked);
}

// ---- Hardware tests ----

void MainWindow::_add_hardware_test_tab(const QString &device_type)
{
    if (!supported_devices.contains(device_type))
        return;
    // Each connection gets a fresh tab; a leftover one would otherwise stay in the tab bar.
    _remove_hardware_test_tab();

    hardware_test_tab = new HardwareTestTab(tabs);
    hardware_test_tab->setObjectName(QStringLiteral("hardware_test_tab"));
    connect(hardware_test_tab, &HardwareTestTab::test_requested, this, &MainWindow::_handle_test_request);
    const int index = tabs->insertTab(tabs->indexOf(debug_tab), hardware_test_tab, QStringLiteral("🔧 Hardware Test"));
    tabs->tabBar()->setAccessibleTabName(index, QStringLiteral("Hardware Test"));
}

void MainWindow::_remove_hardware_test_tab()
{
    if (!hardware_test_tab)
        return;
    const int index = tabs->indexOf(hardware_test_tab);
    if (index >= 0)
        tabs->removeTab(index);
    // Deferred: the removal can come from inside this tab's own Run handler.
    hardware_test_tab->deleteLater();
    hardware_test_tab = nullptr;
}

void MainWindow::_handle_test_request(const QString &scenario, int timeout)
{
    // The run below may end in a disconnect, which drops the tab from hardware_test_tab.
    const QPointer<HardwareTestTab> tab = hardware_test_tab;
    const auto log = [&tab](const QString &line) {
        if (tab)
            tab->append_log(line);
    };

    // The modal dialog alone does not keep a second request out (Escape closes it), and an upload
    // owns the link while it runs.
    if (test_in_progress) {
        log(QStringLiteral("ERROR: Test already in progress"));
        return;
    }
    if (ota_in_progress) {
        log(QStringLiteral("ERROR: Firmware upload in progress"));
        return;
    }
    if (!serial_manager.is_connected() || !config_manager) {
        log(QStringLiteral("ERROR: Not connected to device"));
        return;
    }

    const QString test_name = HardwareTestTab::TESTS.value(scenario).title;
    test_in_progress = true;
    ping_timer->stop();
    _set_tabs_enabled(false);

    // The previous run's dialog is kept until now so that test_dialog never dangles.
    if (test_dialog)
        test_dialog->deleteLater();
    test_dialog = new TestProgressDialog(test_name, timeout, this);
    test_dialog->show();
    QApplication::processEvents();

    std::pair<QString, QString> answers;
    try {
        answers = config_manager->run_diagnostic(scenario, timeout, [] { QApplication::processEvents(); });
    } catch (const SerialError &e) {
        // The device is gone: settle the link at once instead of waiting for the watchdog.
        test_dialog->close_dialog();
        _set_tabs_enabled(true);
        test_in_progress = false;
        log(QStringLiteral("ERROR: %1").arg(e.text()));
        if (serial_manager.is_connected())
            _toggle_connection();
        return;
    }

    test_dialog->close_dialog();
    _set_tabs_enabled(true);

    const QString &initial = answers.first;
    const QString &final_answer = answers.second;
    if (initial != QLatin1String("running;")) {
        log(QStringLiteral("ERROR: Device did not start test (got: %1)").arg(initial));
        _show_test_error(QStringLiteral("Test Failed"), QStringLiteral("Device did not acknowledge test start."));
    } else if (final_answer == QLatin1String("ok;")) {
        log(QStringLiteral("%1 completed successfully").arg(test_name));
    } else {
        log(QStringLiteral("ERROR: Test timeout (no response after %1s)").arg(timeout));
        _show_test_error(QStringLiteral("Test Timeout"),
                         QStringLiteral("Device did not respond within %1 seconds.").arg(timeout));
    }

    if (serial_manager.is_connected())
        ping_timer->start(PING_INTERVAL_MS);
    test_in_progress = false;
}

void MainWindow::_set_tabs_enabled(bool enabled)
{
    const int current = tabs->currentIndex();
    for (int index = 0; index < tabs->count(); ++index) {
        if (index != current)
            tabs->setTabEnabled(index, enabled);
    }
    connect_btn->setEnabled(enabled);
    refresh_btn->setEnabled(enabled);
    port_combo->setEnabled(enabled);
}

void MainWindow::_show_test_error(const QString &title, const QString &message)
{
    QMessageBox::warning(this, title, message);
}

// ---- end of hardware tests ----
