#include "main_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QStatusBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QToolBar>
#include <optional>
#include <tuple>
#include <utility>

#include "about_dialog.h"
#include "app_identity.h"
#include "config_manager.h"
#include "config_tab.h"
#include "console.h"
#include "debug_tab.h"
#include "devices/station_zelvo.h"
#include "firmware_file.h"
#include "hardware_test_tab.h"
#include "link_claim.h"
#include "ota_manager.h"
#include "ota_tab.h"
#include "port_tooltip.h"
#include "screen_fit.h"
#include "status_texts.h"
#include "test_progress_dialog.h"
#include "widgets/progress_button.h"
#include "widgets/wrapping_label.h"

namespace {

// The single entry of an empty port list; the connect sequence ignores it.
QString no_device_found()
{
    //: The only entry of the port list when the system lists no serial port
    return MainWindow::tr("No device found");
}

// The connect button's two faces.
QString connect_text()
{
    //: The toolbar's button; the status bar's advice names it too ("press Connect")
    return MainWindow::tr("Connect");
}

QString disconnect_text()
{
    return MainWindow::tr("Disconnect");
}

constexpr int PORT_COMBO_MIN_WIDTH = 150;
constexpr int WINDOW_LEFT = 100;
constexpr int WINDOW_TOP = 100;
constexpr int WINDOW_WIDTH = 900;
constexpr int WINDOW_HEIGHT = 700;

// A line in a Hardware Test tab's log, unless a disconnect during the run has removed the tab.
void log_to(const QPointer<HardwareTestTab> &tab, const QString &line)
{
    if (tab)
        tab->append_log(line);
}

} // namespace

// What a diagnostic run brought: its two answers, or the link's failure instead.
struct MainWindow::TestRun
{
    QString initial;
    QString final_answer;
    std::optional<QString> link_error;
};

MainWindow::MainWindow(QWidget *parent, PortSource port_source) : QMainWindow(parent)
{
    if (port_source)
        serial_manager.port_source = std::move(port_source);
    ping_timer = new QTimer(this);
    ping_timer->setSingleShot(false);
    connect(ping_timer, &QTimer::timeout, this, &MainWindow::_check_connection);

    _init_ui();

    ota_start_timer = new QTimer(this);
    ota_start_timer->setSingleShot(true);
    ota_start_timer->setInterval(OTA_START_DELAY_MS);
    connect(ota_start_timer, &QTimer::timeout, this, [this] { _do_ota_upload(std::exchange(ota_image, {})); });
    // One timer for every upload, so that a new one can stop a reset still due from the last.
    ota_reset_timer = new QTimer(this);
    ota_reset_timer->setSingleShot(true);
    ota_reset_timer->setInterval(OTA_RESET_DELAY_MS);
    connect(ota_reset_timer, &QTimer::timeout, ota_tab, &OTATab::reset_upload_state);

    _refresh_ports();
}

// Defined here, where the client classes are complete, so the unique_ptrs can destroy them.
MainWindow::~MainWindow() = default;

void MainWindow::_init_ui()
{
    setWindowTitle(QStringLiteral("Setup Zelvo"));
    setWindowIcon(app_icon());
    setGeometry(WINDOW_LEFT, WINDOW_TOP, WINDOW_WIDTH, WINDOW_HEIGHT);
    _fit_to_screen();

    _create_menu_bar();
    _create_toolbar();
    _create_status_bar();

    tabs = new QTabWidget(this);
    tabs->setObjectName(QStringLiteral("tabs"));
    setCentralWidget(tabs);

    // Tab labels lead with an emoji; screen readers get the words alone.
    config_tab = new ConfigTab(tabs);
    config_tab->setObjectName(QStringLiteral("config_tab"));
    //: Tab label: keep the leading emoji and its space
    const int config_index = tabs->addTab(config_tab, tr("⚙️ Configuration"));
    //: The Configuration tab's name for screen readers: its label without the emoji
    tabs->tabBar()->setAccessibleTabName(config_index, tr("Configuration"));

    ota_tab = new OTATab(tabs);
    ota_tab->setObjectName(QStringLiteral("ota_tab"));
    //: Tab label: keep the leading emoji and its space
    const int ota_index = tabs->addTab(ota_tab, tr("📦 Firmware Update"));
    //: The Firmware Update tab's name for screen readers: its label without the emoji
    tabs->tabBar()->setAccessibleTabName(ota_index, tr("Firmware Update"));

    debug_tab = new DebugTab(tabs);
    debug_tab->setObjectName(QStringLiteral("debug_tab"));
    //: Tab label: keep the leading emoji and its space
    const int debug_index = tabs->addTab(debug_tab, tr("🐛 Debug"));
    //: The Debug tab's name for screen readers: its label without the emoji
    tabs->tabBar()->setAccessibleTabName(debug_index, tr("Debug"));

    connect(ota_tab, &OTATab::ota_started, this, &MainWindow::_handle_ota_start);
    connect(ota_tab, &OTATab::ota_finished, this, &MainWindow::_handle_ota_finish);
}

bool MainWindow::ota_in_progress() const
{
    return link_holder == LinkHolder::Upload;
}

bool MainWindow::test_in_progress() const
{
    return link_holder == LinkHolder::Test;
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    if (link_holder == LinkHolder::None) {
        QMainWindow::closeEvent(event);
        return;
    }
    // The window closes once the link is free again (see LinkClaim).
    event->ignore();
    if (quit_requested)
        return;

    const bool upload = link_holder == LinkHolder::Upload;
    if (upload && ota_manager && ota_manager->apply_written()) {
        // The device is installing already; the upload only reports it. Nothing to ask.
        quit_requested = true;
        return;
    }
    // An upload not started yet must not start while the user decides.
    const bool start_pending = ota_start_timer->isActive();
    ota_start_timer->stop();
    const QString question = upload ? tr("A firmware upload is in progress. Quit anyway? "
                                         "The device keeps its old firmware.")
                                    : tr("A hardware test is running. Quit anyway?");
    //: Title of a box that asks Yes or No
    if (QMessageBox::question(this, tr("Confirm"), question, QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes) {
        quit_requested = true;
        if (upload && ota_manager) {
            // Stops at its next step, never after APPLY.
            ota_manager->cancel();
        } else if (!upload && serial_manager.is_connected()) {
            // A diagnostic cannot be called off: closing the link ends the wait for it at its next
            // poll, and the device finishes the scenario by itself.
            _toggle_connection();
        }
    }
    if (start_pending)
        ota_start_timer->start();
}

void MainWindow::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    // Only the first showing: afterwards the window is where the user put it.
    if (!frame_fitted) {
        frame_fitted = true;
        _fit_to_screen();
    }
}

void MainWindow::_fit_to_screen()
{
    QScreen *target = QGuiApplication::screenAt(geometry().topLeft());
    if (!target)
        target = screen();
    // Before the window is shown its frame is not known, and frame and geometry are the same.
    const QRect inner = geometry();
    const QRect outer = frameGeometry();
    const QMargins frame(inner.left() - outer.left(), inner.top() - outer.top(), outer.right() - inner.right(),
                         outer.bottom() - inner.bottom());
    const QRect fitted = fit_frame(outer, target->availableGeometry()).marginsRemoved(frame);
    if (fitted != inner)
        setGeometry(fitted);
}

void MainWindow::_close_if_quitting()
{
    // From the event loop: the claim ends inside the handler that held it.
    if (quit_requested)
        QTimer::singleShot(0, this, [this] { close(); });
}

void MainWindow::_create_menu_bar()
{
    //: The menu bar's only menu
    QMenu *help_menu = menuBar()->addMenu(tr("Help"));
    //: The Help menu's entry that opens the About dialog
    QAction *about_action = help_menu->addAction(tr("About"));
    connect(about_action, &QAction::triggered, this, &MainWindow::_show_about);
}

void MainWindow::_create_toolbar()
{
    //: The toolbar's title, shown where the desktop lists toolbars
    QToolBar *toolbar = new QToolBar(tr("Device"), this);
    // Not translated: the object's name only finds the toolbar.
    toolbar->setObjectName(QStringLiteral("Device"));
    toolbar->setMovable(false);
    addToolBar(Qt::TopToolBarArea, toolbar);

    //: Label of the port list in the toolbar
    auto *port_label = new QLabel(tr("Device:"), toolbar);
    toolbar->addWidget(port_label);
    toolbar->addSeparator();

    port_combo = new QComboBox(toolbar);
    port_combo->setObjectName(QStringLiteral("port_combo"));
    port_combo->setMinimumWidth(PORT_COMBO_MIN_WIDTH);
    port_combo->setEditable(false);
    // Without these a combo box is read out as its current entry alone: the name serves where
    // the platform reads names, the label (as buddy) where it reads a combo's label relation.
    //: The port list's name for screen readers
    port_combo->setAccessibleName(tr("Serial port"));
    port_label->setBuddy(port_combo);
    toolbar->addWidget(port_combo);

    refresh_btn = new QPushButton(QStringLiteral("\U0001F504"), toolbar);
    refresh_btn->setObjectName(QStringLiteral("refresh_btn"));
    //: Tool tip and screen reader name of the 🔄 button
    const QString refresh_name = tr("Refresh port list");
    refresh_btn->setToolTip(refresh_name);
    refresh_btn->setAccessibleName(refresh_name);
    connect(refresh_btn, &QPushButton::clicked, this, &MainWindow::_refresh_ports);
    toolbar->addWidget(refresh_btn);

    toolbar->addSeparator();

    connect_btn = new QPushButton(connect_text(), toolbar);
    connect_btn->setObjectName(QStringLiteral("connect_btn"));
    connect(connect_btn, &QPushButton::clicked, this, &MainWindow::_toggle_connection);
    toolbar->addWidget(connect_btn);

    // The closed list shows the current entry's details too, not only its open popup.
    connect(port_combo, &QComboBox::currentIndexChanged, this,
            [this](int index) { port_combo->setToolTip(port_combo->itemData(index, Qt::ToolTipRole).toString()); });
}

void MainWindow::_create_status_bar()
{
    // A label rather than showMessage(): the text stays until the state changes, and assistive
    // technology reads it as the label's name. A long reason wraps instead of widening the window.
    connection_status_label = new WrappingLabel(statusBar());
    connection_status_label->setObjectName(QStringLiteral("connection_status_label"));
    // The advice holds a command to copy.
    connection_status_label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    statusBar()->addWidget(connection_status_label, 1);
    _show_status(status_texts::disconnected());
}

void MainWindow::_show_status(const QString &text)
{
    connection_status_label->show_text(text);
}

void MainWindow::_show_link_status()
{
    if (serial_manager.is_connected())
        _show_status(connected_status);
}

void MainWindow::_refresh_ports()
{
    port_combo->clear();
    const QList<PortInfo> ports = serial_manager.get_port_infos();
    if (ports.isEmpty()) {
        port_combo->addItem(no_device_found());
        return;
    }
    for (const PortInfo &port : ports) {
        port_combo->addItem(port.name);
        port_combo->setItemData(port_combo->count() - 1, port_tooltip(port), Qt::ToolTipRole);
    }
    // The first entry became current before its tool tip was set.
    port_combo->setToolTip(port_combo->itemData(port_combo->currentIndex(), Qt::ToolTipRole).toString());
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
    // The upload owns the link from its request until it has ended, even after a disconnect.
    if (link_holder == LinkHolder::Upload) {
        ota_tab->append_log(QStringLiteral("ERROR: Upload in progress"));
        return;
    }

    const QString port = port_combo->currentText();
    if (port.isEmpty() || port == no_device_found())
        return;
    installing_firmware = false;

    if (!serial_manager.connect(port)) {
        console_line(QStringLiteral("Failed to connect to %1").arg(port));
        _show_status(status_texts::open_failed(port, serial_manager.connect_error));
        return;
    }

    debug_tab->append_info(QStringLiteral("Connected to %1").arg(port));

    auto client = std::make_unique<ConfigManager>(serial_manager, _trace_router());

    // Nothing guards these queries like the watchdog guards its ping: a link that fails here
    // must still leave the window usable and matching the link's state.
    try {
        const QString device_type = client->get_device();
        // Device texts are output as the trace shows them: a password that came in a late answer
        // stays masked.
        const QString shown_type = client->shown(device_type);
        console_line(QStringLiteral("Device type: %1").arg(shown_type));

        if (!supported_devices.contains(device_type)) {
            serial_manager.disconnect();
            _show_status(status_texts::unsupported_device(port, shown_type));
            //: %1 is the type the device reported (empty when it did not answer), %2 the supported type
            QMessageBox::warning(
                this, tr("Unsupported Device"),
                tr("Device type '%1' is not supported.\nExpected: %2").arg(shown_type, SUPPORTED_DEVICE_TYPE));
            return;
        }

        connect_btn->setText(disconnect_text());
        port_combo->setEnabled(false);
        refresh_btn->setEnabled(false);
        config_manager = std::move(client);
        config_tab->set_config_manager(config_manager.get());
        config_tab->load_device(device_type);
        config_tab->load_all_config();
        const QString version = config_manager->shown(config_manager->get_version());
        ota_tab->set_current_version(version);

        // Only the device form has reboot_requested; the placeholder is skipped.
        if (auto *form = qobject_cast<StationZelvoWidget *>(config_tab->current_widget)) {
            connect(form, &StationZelvoWidget::reboot_requested, this, &MainWindow::_handle_device_reboot);
            connect(form, &StationZelvoWidget::saved, this, &MainWindow::_handle_config_saved);
        }

        _add_hardware_test_tab(device_type);
        connected_status = status_texts::connected(port, shown_type, version);
        _show_status(connected_status);
        ping_timer->start(PING_INTERVAL_MS);
        console_line(QStringLiteral("Connected to %1").arg(port));
    } catch (const SerialError &e) {
        _abort_connect(port, e.text());
    }
}

void MainWindow::_abort_connect(const QString &port, const QString &error)
{
    _close_link_and_reset();
    console_line(QStringLiteral("Connection error: %1").arg(error));
    _show_status(status_texts::connect_link_failed(port, error));
    // The text is the system's reason, as the console line gives it.
    QMessageBox::warning(this, tr("Connection Error"), error);
}

void MainWindow::_close_link_and_reset()
{
    ping_timer->stop();
    serial_manager.disconnect();
    connect_btn->setText(connect_text());
    port_combo->setEnabled(true);
    refresh_btn->setEnabled(true);
    config_tab->disconnect();
    _remove_hardware_test_tab();
}

void MainWindow::_disconnect()
{
    _close_link_and_reset();
    _show_status(status_texts::disconnected());
    debug_tab->append_info(QStringLiteral("Disconnected"));
    console_line(QStringLiteral("Disconnected"));
}

void MainWindow::_handle_device_reboot()
{
    console_line(QStringLiteral("Device rebooting, disconnecting..."));
    // The watchdog may have disconnected already, while the form's reboot box was open.
    if (serial_manager.is_connected())
        _toggle_connection();
    // Also when the watchdog was first: the user asked for the reboot.
    _show_status(status_texts::rebooting());
}

void MainWindow::_handle_config_saved(const QStringList &left_unchanged)
{
    // The watchdog may have closed the link meanwhile; its text then says why.
    if (!serial_manager.is_connected())
        return;
    // Until the next change of state; a save that sent everything says the connection alone.
    _show_status(left_unchanged.isEmpty() ? connected_status
                                          : status_texts::saved_leaving_unchanged(connected_status, left_unchanged));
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
            _show_status(installing_firmware ? status_texts::installing_firmware() : status_texts::stopped_answering());
        } else {
            debug_log(QStringLiteral("Ping OK"));
            // Still answering after the upload: a later silence is no install.
            installing_firmware = false;
        }
    } catch (const SerialError &e) {
        const QString error = e.text();
        console_line(QStringLiteral("Device disconnected (exception: %1)").arg(error));
        debug_log(QStringLiteral("Ping exception: %1").arg(error));
        debug_tab->append_info(QStringLiteral("Device disconnected (%1)").arg(error));
        _toggle_connection();
        _show_status(installing_firmware ? status_texts::installing_firmware()
                                         : status_texts::stopped_answering(error));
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

// The upload holds the link from the request until it has ended (see LinkClaim): a second request,
// a test run and a connect are refused meanwhile.
void MainWindow::_handle_ota_start()
{
    if (link_holder == LinkHolder::Upload) {
        ota_tab->append_log(QStringLiteral("ERROR: Upload already in progress"));
        return;
    }
    if (link_holder == LinkHolder::Test) {
        ota_tab->append_log(QStringLiteral("ERROR: Hardware test in progress"));
        return;
    }
    if (!serial_manager.is_connected()) {
        ota_tab->append_log(QStringLiteral("ERROR: Not connected to device"));
        emit ota_tab->ota_finished(false);
        return;
    }

    upload_claim = std::make_unique<LinkClaim>(*this, LinkHolder::Upload, status_texts::uploading());
    ota_tab->append_log(QStringLiteral("Preparing OTA upload..."));
    debug_tab->append_info(QStringLiteral("OTA upload started"));

    ota_manager = std::make_unique<OTAManager>(serial_manager);
    ota_manager->set_callbacks([this](int percent) { _handle_ota_progress(percent); },
                               [this](const QString &line) { _handle_ota_log(line); });
    // A device that acknowledges chunks with OK sends no progress report: without this the
    // window would not answer (Disconnect included) until every chunk had gone.
    ota_manager->chunk_callback = [] { QApplication::processEvents(); };

    // Judged again here, from the opened file: it may have been replaced since it was chosen.
    firmware_file::Loaded loaded = firmware_file::load(ota_tab->firmware_path.value_or(QString()));
    if (!loaded.ok()) {
        ota_tab->append_log(QStringLiteral("ERROR: ") + loaded.error);
        _handle_ota_finish(false);
        return;
    }
    ota_tab->confirm_image_version(loaded.image);
    ota_image = std::move(loaded.image);
    ota_start_timer->start();
}

void MainWindow::_do_ota_upload(const QByteArray &firmware)
{
    // A reset still due from the previous upload would hit this one. Stopped only here, where an
    // upload really starts: a request that fails before (a file removed since its choice) leaves
    // the previous success to be reset as due.
    ota_reset_timer->stop();
    ota_tab->upload_btn->setEnabled(false);
    ota_tab->reset_progress();
    ota_tab->status_label->setText(tr("Uploading..."));

    const bool success = ota_manager && ota_manager->upload_firmware(firmware);

    ota_tab->upload_btn->setEnabled(true);
    if (success) {
        ota_tab->set_progress(100);
        ota_tab->status_label->setText(tr("Upload successful!"));
        // Log lines: English, as zelvo-cli prints the upload's lines.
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
        ota_reset_timer->start();
    } else {
        ota_tab->reset_progress();
        ota_tab->status_label->setText(tr("Upload failed"));
        ota_tab->append_log(QStringLiteral("❌ Firmware upload failed"));
    }

    emit ota_tab->ota_finished(success);
}

void MainWindow::_handle_ota_progress(int percent)
{
    ota_tab->set_progress(percent);
    // The device's value as received; only the button clamps it.
    //: %1 is the percentage the device reported
    ota_tab->status_label->setText(tr("Uploading... %1%").arg(percent));
    QApplication::processEvents();
}

void MainWindow::_handle_ota_log(const QString &text)
{
    ota_tab->append_log(text);
    QApplication::processEvents();
}

void MainWindow::_handle_ota_finish(bool success)
{
    // The first to hear of the end: the link is free again before anyone else does.
    upload_claim.reset();
    installing_firmware = success && serial_manager.is_connected();
    debug_tab->append_info(success ? QStringLiteral("OTA completed successfully - device rebooting")
                                   : QStringLiteral("OTA failed"));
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
    //: Tab label: keep the leading emoji and its space
    const int index = tabs->insertTab(tabs->indexOf(debug_tab), hardware_test_tab, tr("🔧 Hardware Test"));
    //: The Hardware Test tab's name for screen readers: its label without the emoji
    tabs->tabBar()->setAccessibleTabName(index, tr("Hardware Test"));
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

    // The modal dialog alone does not keep a second request out (Escape closes it), and an upload
    // owns the link while it runs.
    if (link_holder == LinkHolder::Test) {
        log_to(tab, QStringLiteral("ERROR: Test already in progress"));
        return;
    }
    if (link_holder == LinkHolder::Upload) {
        log_to(tab, QStringLiteral("ERROR: Firmware upload in progress"));
        return;
    }
    if (!serial_manager.is_connected() || !config_manager) {
        log_to(tab, QStringLiteral("ERROR: Not connected to device"));
        return;
    }

    // The log says the catalogue's name, as zelvo-cli does; the status bar and the dialog the user's.
    const QString test_name = HardwareTestTab::TESTS.value(scenario).title;
    const QString shown_name = HardwareTestTab::translated(test_name);
    // The watchdog comes back only after the report, once a failure's box has been dismissed.
    LinkClaim claim(*this, LinkHolder::Test, status_texts::running_test(shown_name));
    const TestRun run = _run_test(scenario, shown_name, timeout);
    claim.unlock_controls();
    _report_test(tab, run, test_name, timeout);
}

MainWindow::TestRun MainWindow::_run_test(const QString &scenario, const QString &shown_name, int timeout)
{
    // The previous run's dialog is kept until now so that test_dialog never dangles.
    if (test_dialog)
        test_dialog->deleteLater();
    test_dialog = new TestProgressDialog(shown_name, timeout, this);
    test_dialog->show();
    QApplication::processEvents();

    TestRun run;
    try {
        std::tie(run.initial, run.final_answer) =
            config_manager->run_diagnostic(scenario, timeout, [] { QApplication::processEvents(); });
    } catch (const SerialError &e) {
        run.link_error = e.text();
    }
    test_dialog->close_dialog();
    return run;
}

void MainWindow::_report_test(const QPointer<HardwareTestTab> &tab, const TestRun &run, const QString &test_name,
                              int timeout)
{
    // The log's lines stay English, as zelvo-cli prints them; the boxes speak the user's language.
    // Nobody is left to read a box once the user has chosen to quit.
    const auto warn = [this](const QString &title, const QString &message) {
        if (!quit_requested)
            _show_test_error(title, message);
    };

    if (run.link_error) {
        log_to(tab, QStringLiteral("ERROR: %1").arg(*run.link_error));
        // The device is gone: settle the link at once instead of waiting for the watchdog.
        if (serial_manager.is_connected()) {
            _toggle_connection();
            _show_status(status_texts::stopped_answering(*run.link_error));
        }
        return;
    }
    if (run.initial != QLatin1String("running;")) {
        // The device's answer as the trace shows it (a late dump may have brought the password).
        log_to(tab,
               QStringLiteral("ERROR: Device did not start test (got: %1)").arg(config_manager->shown(run.initial)));
        warn(tr("Test Failed"), tr("Device did not acknowledge test start."));
    } else if (run.final_answer == QLatin1String("ok;")) {
        log_to(tab, QStringLiteral("%1 completed successfully").arg(test_name));
    } else {
        log_to(tab, QStringLiteral("ERROR: Test timeout (no response after %1s)").arg(timeout));
        warn(tr("Test Timeout"), tr("Device did not respond within %n seconds.", nullptr, timeout));
    }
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
