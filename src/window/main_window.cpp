#include "main_window.h"

#include <QCloseEvent>
#include <QInputDialog>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QStatusBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QToolBar>
#include <utility>

#include "about_dialog.h"
#include "app_identity.h"
#include "config_manager.h"
#include "config_tab.h"
#include "console.h"
#include "devices/station_zelvo.h"
#include "file_drop.h"
#include "hardware_test_tab.h"
#include "named_port.h"
#include "ota_manager.h"
#include "ota_tab.h"
#include "plain_text.h"
#include "screen_fit.h"
#include "settings_keeper.h"
#include "status_texts.h"
#include "terminal_text.h"
#include "window_shortcuts.h"

namespace {

// The connect button's two faces.
QString connect_button_text(bool connected)
{
    //: The toolbar's button; the status bar's advice names it too ("press Connect")
    const QString connect = MainWindow::tr("Connect");
    return connected ? MainWindow::tr("Disconnect") : connect;
}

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
    ping_timer->setObjectName(QStringLiteral("ping_timer"));
    ping_timer->setSingleShot(false);
    connect(ping_timer, &QTimer::timeout, this, &MainWindow::_check_connection);

    _init_ui();

    // The window's sides are private: only the units that take claims, and the watch, get them.
    LinkClaimHost &claims_host = *this;
    const UploadOrchestrator::Parts upload_parts{
        *ota_tab, *debug_tab, serial_manager, ota_manager, firmware_proof, current_device, *this,
    };
    uploads = std::make_unique<UploadOrchestrator>(upload_parts, claims_host);
    connect(uploads.get(), &UploadOrchestrator::start_due, this, &MainWindow::_do_ota_upload);
    connect(uploads.get(), &UploadOrchestrator::progress_reported, this, &MainWindow::_handle_ota_progress);
    connect(uploads.get(), &UploadOrchestrator::log_reported, this, &MainWindow::_handle_ota_log);
    connect(uploads.get(), &UploadOrchestrator::transfer_running, this, [this](bool running) {
        upload_running = running;
        _update_controls();
    });
    const HardwareTestOrchestrator::Parts test_parts{
        *this, *tabs, *debug_tab, supported_devices, serial_manager, config_manager, hardware_test_tab, test_dialog};
    tests = std::make_unique<HardwareTestOrchestrator>(test_parts, claims_host);
    connect(tests.get(), &HardwareTestOrchestrator::link_failed, this,
            [this](const QString &error) { _handle_link_lost(status_texts::stopped_answering(error)); });
    connect(tests.get(), &HardwareTestOrchestrator::run_failed, this,
            [this](const QString &title, const QString &text) {
                // Nobody is left to read a box once the user has chosen to quit.
                if (!quit_requested)
                    _show_test_error(title, text);
            });

    ReconnectHost &watch_host = *this;
    watch = std::make_unique<ReconnectWatch>(watch_host, serial_manager, firmware_proof, *status_line, this);
    const SettingsKeeper::Parts keeper_parts{
        *this,
        config_manager,
        current_device,
        *status_line,
        [this] { return serial_manager.is_connected() && link_held_by == LinkHolder::None; },
        [this] { config_tab->load_all_config(); },
        [this](const QString &why) { _handle_link_lost(why); },
    };
    settings_keeper = new SettingsKeeper(keeper_parts, this);
    install_window_shortcuts(*this, *refresh_btn, [this] { _show_about(); });
    _refresh_ports();
    _update_controls();
}

// Defined here, where the client classes are complete, so the unique_ptrs can destroy them.
MainWindow::~MainWindow() = default;

void MainWindow::_init_ui()
{
    setWindowTitle(QStringLiteral("Setup Zelvo"));
    setWindowIcon(app_icon());
    setGeometry(WINDOW_LEFT, WINDOW_TOP, WINDOW_WIDTH, WINDOW_HEIGHT);
    fit_to_screen(*this);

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
    connect(ota_tab->firmware_drop, &FileDrop::refused, this, [this] { show_status(status_texts::drop_one_file()); });
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    if (link_held_by == LinkHolder::None) {
        watch->stop();
        QMainWindow::closeEvent(event);
        return;
    }
    // The window closes once the link is free again (see LinkClaim).
    event->ignore();
    if (quit_requested)
        return;
    quit_requested = ota_in_progress() ? uploads->confirm_quit() : tests->confirm_quit();
    // A diagnostic cannot be called off: closing the link ends the wait for it at its next poll,
    // and the device finishes the scenario by itself.
    if (quit_requested && test_in_progress() && serial_manager.is_connected())
        _toggle_connection();
}

void MainWindow::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    // Only the first showing: afterwards the window is where the user put it.
    if (!frame_fitted) {
        frame_fitted = true;
        fit_to_screen(*this);
    }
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

    port_combo = new PortCombo(toolbar);
    port_combo->setObjectName(QStringLiteral("port_combo"));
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

    //: The toolbar's button that names a port the list does not show: a device path or a URL
    other_port_btn = new QPushButton(tr("Other port…"), toolbar);
    other_port_btn->setObjectName(QStringLiteral("other_port_btn"));
    //: Tool tip of the Other port… button
    other_port_btn->setToolTip(tr("Connect to a device path, a by-id link, or a ser2net port by URL"));
    connect(other_port_btn, &QPushButton::clicked, this, &MainWindow::_name_other_port);
    toolbar->addWidget(other_port_btn);

    toolbar->addSeparator();

    connect_btn = new QPushButton(connect_button_text(false), toolbar);
    connect_btn->setObjectName(QStringLiteral("connect_btn"));
    connect(connect_btn, &QPushButton::clicked, this, &MainWindow::_toggle_connection);
    toolbar->addWidget(connect_btn);
}

void MainWindow::_create_status_bar()
{
    status_line = new StatusLine(statusBar());
    connection_status_label = status_line->label;
    show_status(status_texts::disconnected());
}

void MainWindow::_refresh_ports()
{
    const QList<PortInfo> ports = serial_manager.get_port_infos();
    // A device missing from the list has left the bus, as a restart does.
    firmware_proof.ports_listed(ports);
    port_combo->show_ports(ports);
}

void MainWindow::_name_other_port()
{
    QInputDialog dialog(this);
    dialog.setObjectName(QStringLiteral("other_port_dialog"));
    //: Title of the dialog of the Other port… button
    dialog.setWindowTitle(tr("Other port"));
    //: The one line of the Other port… dialog; keep the URL forms as they are
    dialog.setLabelText(tr("Device path or URL (/dev/pts/7, tcp://HOST:PORT, rfc2217://HOST:PORT):"));
    dialog.setInputMode(QInputDialog::TextInput);
    if (dialog.exec() != QDialog::Accepted)
        return;
    // A port the list has already is only chosen.
    const int listed = port_combo->find_port(dialog.textValue().trimmed());
    if (listed >= 0) {
        port_combo->setCurrentIndex(listed);
        return;
    }
    QString error;
    const std::optional<named_port::NamedPort> named = named_port::parse(dialog.textValue(), &error);
    if (!named) {
        if (!error.isEmpty())
            show_status(error);
        return;
    }
    port_combo->add_named_port(named->name, named->tooltip);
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
    if (ota_in_progress()) {
        ota_tab->append_log(QStringLiteral("ERROR: Upload in progress"));
        return;
    }

    // Nothing to do for an empty list or its "No device found".
    const QString port = port_combo->current_port();
    watch->stop();
    if (port.isEmpty())
        return;
    current_device = port_combo->port_info(port);
    if (!_open_link(port))
        return;
    uploads->forget_install();

    auto client = std::make_unique<ConfigManager>(serial_manager, _trace_router());
    // Nothing guards these queries like the watchdog guards its ping: a link that fails here
    // must still leave the window usable and matching the link's state.
    try {
        const DeviceText device_type = client->query_text(device_vocabulary::DEVICE_KEY);
        // Silence is the device away, restarting for one.
        if (device_type.text().isEmpty())
            firmware_proof.seen_gone(current_device);
        // Device texts are output as the client shows them: a password that came in a late answer
        // stays masked.
        const QString shown_type = client->shown(device_type);
        // On a terminal an escape sequence in it would act: its controls are shown visibly.
        console_line(QStringLiteral("Device type: %1").arg(terminal_text::printable(shown_type)));
        if (supported_devices.contains(device_type.text()))
            _take_device(port, std::move(client), device_type.text(), shown_type);
        else
            _reject_device(port, shown_type);
    } catch (const SerialError &e) {
        _abort_connect(port, e.text());
    }
}

bool MainWindow::_open_link(const QString &port)
{
    if (!serial_manager.connect(port)) {
        console_line(QStringLiteral("Failed to connect to %1").arg(terminal_text::printable(port)));
        const OpenFailure cause = serial_manager.connect_failure.value_or(OpenFailure::Other);
        if (cause == OpenFailure::Gone)
            firmware_proof.seen_gone(current_device);
        // A port gone since the list was filled may come back, under a new name too; after an
        // install that is what a device that re-enumerates does.
        const bool renamed_back = cause == OpenFailure::Gone && uploads->device_installing();
        QString why = renamed_back ? status_texts::gone_after_install(port)
                                   : status_texts::open_failed(port, cause, serial_manager.connect_error);
        if (serial_manager.network_failure)
            why = status_texts::network_failed(port, *serial_manager.network_failure);
        cause == OpenFailure::Gone ? offer_watch(why) : show_status(why);
        return false;
    }
    debug_tab->append_info(QStringLiteral("Connected to %1").arg(terminal_text::printable(port)));
    return true;
}

// The window stays Disconnected, and its former client stays.
void MainWindow::_reject_device(const QString &port, const QString &shown_type)
{
    serial_manager.disconnect();
    show_status(status_texts::unsupported_device(port, shown_type));
    //: %1 is the type the device reported (empty when it did not answer), %2 the supported type
    plain_text::warning(this, tr("Unsupported Device"),
                        tr("Device type '%1' is not supported.\nExpected: %2")
                            .arg(terminal_text::printable(shown_type), SUPPORTED_DEVICE_TYPE));
}

void MainWindow::_take_device(const QString &port, std::unique_ptr<ConfigManager> client, const QString &device_type,
                              const QString &shown_type)
{
    device_connected = true;
    ports_freed_by_test = false;
    _update_controls();
    config_manager = std::move(client);
    config_tab->set_config_manager(config_manager.get());
    config_tab->load_device(device_type);
    config_tab->load_all_config();
    const QString version = config_manager->shown(config_manager->query_text(device_vocabulary::VERSION_KEY));
    ota_tab->set_current_version(version);

    // Only the device form has reboot_requested; the placeholder is skipped.
    if (auto *form = qobject_cast<StationZelvoWidget *>(config_tab->current_widget)) {
        connect(form, &StationZelvoWidget::reboot_requested, this, &MainWindow::_handle_device_reboot);
        connect(form, &StationZelvoWidget::saved, this, &MainWindow::_handle_config_saved);
        connect(form, &StationZelvoWidget::reset_sent, settings_keeper, &SettingsKeeper::form_saved);
        connect(form, &StationZelvoWidget::backup_requested, settings_keeper, &SettingsKeeper::back_up);
        connect(form, &StationZelvoWidget::restore_requested, settings_keeper, &SettingsKeeper::restore_from_file);
    }

    _add_hardware_test_tab(device_type);
    connected_status = status_texts::connected(port, shown_type, version);
    // After an upload to this device, whether it runs the image says more than the connection.
    const std::optional<FirmwareProof::Proof> proof = firmware_proof.connected(current_device, version);
    const QString status = FirmwareProof::status_line(proof).value_or(connected_status);
    show_status(status);
    if (proof)
        uploads->log_proof(*proof);
    // Settings kept across an update that the device came back without are offered for a restore.
    settings_keeper->device_connected(status);
    ping_timer->start(PING_INTERVAL_MS);
    console_line(QStringLiteral("Connected to %1").arg(terminal_text::printable(port)));
}

void MainWindow::_abort_connect(const QString &port, const QString &error)
{
    // ser2net's notices come in place of the device's first answer: they say what to do.
    const std::optional<NetworkError> &network = serial_manager.network_failure;
    const bool turned_away =
        network
        && (network->failure() == NetworkFailure::PortInUse || network->failure() == NetworkFailure::DeviceOpenFailure);
    _handle_link_lost(turned_away ? status_texts::network_failed(port, *network)
                                  : status_texts::connect_link_failed(port, error),
                      LinkLoss::Connecting);
    console_line(QStringLiteral("Connection error: %1").arg(terminal_text::printable(error)));
    // The text is the system's reason, as the console line gives it.
    plain_text::warning(this, tr("Connection Error"), terminal_text::printable(error));
}

void MainWindow::_close_link_and_reset()
{
    ping_timer->stop();
    serial_manager.disconnect();
    device_connected = false;
    ports_freed_by_test = false;
    _update_controls();
    config_tab->disconnect();
    _remove_hardware_test_tab();
}

void MainWindow::_update_controls()
{
    const bool test_locked = link_held_by == LinkHolder::Test && claim_locked;
    const bool upload_locked = link_held_by == LinkHolder::Upload && claim_locked;

    // A test locks every tab but the current one, from which it runs.
    const int current = tabs->currentIndex();
    for (int index = 0; index < tabs->count(); ++index)
        tabs->setTabEnabled(index, !test_locked || index == current);
    // An upload keeps the rest of the window live: only what would write to the link is locked.
    config_tab->setEnabled(!upload_locked);
    if (hardware_test_tab)
        hardware_test_tab->setEnabled(!upload_locked);
    ota_tab->set_upload_running(upload_running);

    connect_btn->setText(connect_button_text(device_connected));
    connect_btn->setEnabled(!test_locked);
    // While connected the port list and refresh button are disabled. The end of a test run enables
    // them although the device is still connected, and they stay so until the next connect or
    // disconnect sets them again.
    const bool ports_free = !device_connected || ports_freed_by_test;
    port_combo->setEnabled(ports_free && !test_locked);
    refresh_btn->setEnabled(ports_free && !test_locked);
    other_port_btn->setEnabled(ports_free && !test_locked);
}

void MainWindow::_disconnect()
{
    _close_link_and_reset();
    show_status(status_texts::disconnected());
    debug_tab->append_info(QStringLiteral("Disconnected"));
    console_line(QStringLiteral("Disconnected"));
}

void MainWindow::_handle_link_lost(const QString &why, LinkLoss where)
{
    // Hung up or silent: whatever the device runs at the next connect, it went away meanwhile.
    firmware_proof.seen_gone(current_device);
    if (where == LinkLoss::Connecting) {
        // The window never showed Connected: no "Disconnected" lines.
        _close_link_and_reset();
    } else if (serial_manager.is_connected()) {
        _toggle_connection();
    } else {
        // Closed meanwhile (the user quit during a test): the text of that close stands.
        return;
    }
    offer_watch(why);
}

void MainWindow::_handle_device_reboot()
{
    console_line(QStringLiteral("Device rebooting, disconnecting..."));
    // The watchdog may have disconnected already, while the form's reboot box was open.
    if (serial_manager.is_connected())
        _toggle_connection();
    // Also when the watchdog was first: the user asked for the reboot.
    offer_watch(status_texts::rebooting());
}

void MainWindow::_handle_config_saved(const QStringList &left_unchanged)
{
    settings_keeper->form_saved();
    // The watchdog may have closed the link meanwhile; its text then says why.
    if (!serial_manager.is_connected())
        return;
    // Until the next change of state; a save that sent everything says the connection alone.
    show_status(left_unchanged.isEmpty() ? connected_status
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
    QString error; // the link's own failure; empty for an unanswered ping
    try {
        if (config_manager->ping()) {
            debug_log(QStringLiteral("Ping OK"));
            // Still answering after the upload: a later silence is no install.
            uploads->forget_install();
            return;
        }
        console_line(QStringLiteral("Device disconnected (ping failed)"));
        debug_log(QStringLiteral("Ping returned False"));
        debug_tab->append_info(QStringLiteral("Device disconnected (ping timeout)"));
    } catch (const SerialError &e) {
        error = e.text();
        console_line(QStringLiteral("Device disconnected (exception: %1)").arg(terminal_text::printable(error)));
        debug_log(QStringLiteral("Ping exception: %1").arg(terminal_text::printable(error)));
        debug_tab->append_info(QStringLiteral("Device disconnected (%1)").arg(error));
    }
    _handle_link_lost(uploads->device_installing() ? status_texts::installing_firmware()
                                                   : status_texts::stopped_answering(error));
}

std::function<void(const QString &, const QString &)> MainWindow::_trace_router()
{
    return [this](const QString &direction, const QString &text) { _handle_debug_log(direction, text); };
}

void MainWindow::_do_ota_upload(const QByteArray &firmware)
{
    // For this upload only: the device may come back from it on other settings.
    settings_keeper->keep_for_upload([this](const QString &line) { ota_tab->append_log(line); });
    uploads->run(firmware);
}

void MainWindow::_handle_ota_finish(bool success)
{
    if (!success)
        settings_keeper->drop();
    uploads->finish(success);
}

// ---- Hardware tests (HardwareTestOrchestrator) ----

void MainWindow::_add_hardware_test_tab(const QString &device_type)
{
    tests->add_tab(device_type);
    _update_controls();
}

void MainWindow::_remove_hardware_test_tab()
{
    tests->remove_tab();
    _update_controls();
}

void MainWindow::_show_test_error(const QString &title, const QString &message)
{
    plain_text::warning(this, title, message);
}

// ---- What a claim on the link asks of the window (LinkClaim) ----

void MainWindow::set_link_claim(LinkHolder claim_holder, bool controls_locked)
{
    // The quirk's source: a test run's lock ends with the port list and refresh button enabled.
    if (link_held_by == LinkHolder::Test && claim_locked && !controls_locked)
        ports_freed_by_test = true;
    link_held_by = claim_holder;
    claim_locked = controls_locked;
    _update_controls();
}

void MainWindow::set_watchdog_running(bool running)
{
    if (running)
        ping_timer->start(PING_INTERVAL_MS);
    else
        ping_timer->stop();
}

void MainWindow::set_trace_attached(bool attached)
{
    if (config_manager)
        config_manager->debug_callback = attached ? _trace_router() : nullptr;
}

void MainWindow::show_link_status()
{
    if (serial_manager.is_connected())
        show_status(connected_status);
}

void MainWindow::link_released()
{
    // From the event loop: the claim ends inside the handler that held it.
    if (quit_requested)
        QTimer::singleShot(0, this, [this] { close(); });
}

// ---- What a watch asks of the window (ReconnectWatch) ----

bool MainWindow::refresh_ports_listing(const QString &port)
{
    _refresh_ports();
    return port_combo->find_port(port) >= 0;
}

void MainWindow::connect_to(const QString &port)
{
    port_combo->setCurrentIndex(port_combo->find_port(port));
    // A watch runs only while the window is disconnected: this is the connect sequence.
    _toggle_connection();
}
