#include "station_zelvo.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>
#include <functional>
#include <vector>

#include "config_manager.h"
#include "console.h"
#include "serial_manager.h"
#include "text_codec.h"

namespace {

const QString ERROR_TITLE = QStringLiteral("Error");
const QString SUCCESS_TITLE = QStringLiteral("Success");
const QString CONFIRM_TITLE = QStringLiteral("Confirm");
const QString NOT_CONNECTED = QStringLiteral("Not connected to device");
const QString SAVE_FAILED = QStringLiteral("Failed to save configuration:\n");
// The device's answer for a DHCP-enabled dump; anything else means off.
const QString DHCP_ON = QStringLiteral("on");
// How the device shows a password it will not reveal.
const QString PASSWORD_MASK = QStringLiteral("****");

QLineEdit *make_edit(const char *name, const QString &placeholder, QWidget *parent)
{
    auto *edit = new QLineEdit(parent);
    edit->setObjectName(QLatin1String(name));
    edit->setPlaceholderText(placeholder);
    return edit;
}

QComboBox *make_combo(const char *name, const QStringList &items, QWidget *parent)
{
    auto *combo = new QComboBox(parent);
    combo->setObjectName(QLatin1String(name));
    combo->addItems(items);
    return combo;
}

void select_exact(QComboBox *combo, const QString &value)
{
    // The device's values are case-sensitive: "moas" is not a mode it knows.
    const int index = combo->findText(value, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (index >= 0)
        combo->setCurrentIndex(index);
}

} // namespace

// Marks a handler as running. The tab replaces the form with deleteLater(), but a deferred
// delete posted from inside a nested event loop (a timer firing while one of our boxes is open,
// or at a save's pumping point) is carried out by that same loop, i.e. while the handler is still
// suspended in it. So the form swallows such a delete and posts it again when its last handler
// has returned, which lets the event loop that called the handler do it.
class StationZelvoWidget::HandlerScope
{
public:
    explicit HandlerScope(StationZelvoWidget &form) : form_(form) { ++form_.handlers_running_; }
    ~HandlerScope()
    {
        if (--form_.handlers_running_ == 0 && form_.deletion_deferred_) {
            form_.deletion_deferred_ = false;
            form_.deleteLater();
        }
    }
    HandlerScope(const HandlerScope &) = delete;
    HandlerScope &operator=(const HandlerScope &) = delete;

private:
    StationZelvoWidget &form_;
};

StationZelvoWidget::StationZelvoWidget(QWidget *parent) : QWidget(parent)
{
    _init_ui();
}

void StationZelvoWidget::_init_ui()
{
    auto *layout = new QVBoxLayout(this);

    auto *info_group = new QGroupBox(QStringLiteral("Device Information"), this);
    auto *info_form = new QFormLayout(info_group);
    version_label = new QLabel(QStringLiteral("Not connected"), info_group);
    version_label->setObjectName(QStringLiteral("version_label"));
    info_form->addRow(QStringLiteral("Firmware Version:"), version_label);
    layout->addWidget(info_group);

    auto *mode_group = new QGroupBox(QStringLiteral("Interface Mode"), this);
    auto *mode_box = new QVBoxLayout(mode_group);
    auto *mode_form = new QFormLayout;
    mode_box->addLayout(mode_form);
    mode_combo = make_combo("mode_combo", {QStringLiteral("MOAS"), QStringLiteral("MQTT")}, mode_group);
    transport_combo = make_combo("transport_combo", {QStringLiteral("USB"), QStringLiteral("TCP")}, mode_group);
    mode_form->addRow(QStringLiteral("Mode:"), mode_combo);
    mode_form->addRow(QStringLiteral("MOAS Transport:"), transport_combo);
    layout->addWidget(mode_group);

    auto *network_group = new QGroupBox(QStringLiteral("Network Configuration"), this);
    auto *network_box = new QVBoxLayout(network_group);
    auto *network_form = new QFormLayout;
    network_box->addLayout(network_form);
    dhcp_checkbox = new QCheckBox(network_group);
    dhcp_checkbox->setObjectName(QStringLiteral("dhcp_checkbox"));
    ip_edit = make_edit("ip_edit", QStringLiteral("192.168.1.100"), network_group);
    gateway_edit = make_edit("gateway_edit", QStringLiteral("192.168.1.1"), network_group);
    netmask_edit = make_edit("netmask_edit", QStringLiteral("255.255.255.0"), network_group);
    port_edit = make_edit("port_edit", QStringLiteral("28050"), network_group);
    network_form->addRow(QStringLiteral("DHCP:"), dhcp_checkbox);
    network_form->addRow(QStringLiteral("IP Address:"), ip_edit);
    network_form->addRow(QStringLiteral("Gateway:"), gateway_edit);
    network_form->addRow(QStringLiteral("Netmask:"), netmask_edit);
    network_form->addRow(QStringLiteral("TCP Port:"), port_edit);
    layout->addWidget(network_group);

    auto *mqtt_group = new QGroupBox(QStringLiteral("MQTT Configuration"), this);
    auto *mqtt_form = new QFormLayout(mqtt_group);
    broker_edit = make_edit("broker_edit", QStringLiteral("192.168.1.50:1883"), mqtt_group);
    mqtt_client_edit = make_edit("mqtt_client_edit", QStringLiteral("antenna_box"), mqtt_group);
    mqtt_user_edit = make_edit("mqtt_user_edit", QStringLiteral("username"), mqtt_group);
    mqtt_pass_edit = make_edit("mqtt_pass_edit", QStringLiteral("password"), mqtt_group);
    mqtt_pass_edit->setEchoMode(QLineEdit::Password);
    mqtt_form->addRow(QStringLiteral("MQTT Broker:"), broker_edit);
    mqtt_form->addRow(QStringLiteral("Client ID:"), mqtt_client_edit);
    mqtt_form->addRow(QStringLiteral("Username:"), mqtt_user_edit);
    mqtt_form->addRow(QStringLiteral("Password:"), mqtt_pass_edit);
    layout->addWidget(mqtt_group);

    auto *buttons = new QHBoxLayout;
    layout->addLayout(buttons);
    save_btn = new QPushButton(QStringLiteral("💾 Save to Flash"), this);
    save_btn->setObjectName(QStringLiteral("save_btn"));
    reset_btn = new QPushButton(QStringLiteral("🔄 Reset to Defaults"), this);
    reset_btn->setObjectName(QStringLiteral("reset_btn"));
    reboot_btn = new QPushButton(QStringLiteral("⚡ Reboot Device"), this);
    reboot_btn->setObjectName(QStringLiteral("reboot_btn"));
    save_btn->setAccessibleName(QStringLiteral("Save to Flash"));
    reset_btn->setAccessibleName(QStringLiteral("Reset to Defaults"));
    reboot_btn->setAccessibleName(QStringLiteral("Reboot Device"));
    buttons->addWidget(save_btn);
    buttons->addWidget(reset_btn);
    buttons->addWidget(reboot_btn);
    layout->addStretch();

    connect(dhcp_checkbox, &QCheckBox::stateChanged, this, &StationZelvoWidget::_dhcp_changed);
    connect(save_btn, &QPushButton::clicked, this, &StationZelvoWidget::_save_config);
    connect(reset_btn, &QPushButton::clicked, this, &StationZelvoWidget::_reset_config);
    connect(reboot_btn, &QPushButton::clicked, this, &StationZelvoWidget::_reboot_device);
}

bool StationZelvoWidget::event(QEvent *event)
{
    if (event->type() == QEvent::DeferredDelete && handlers_running_ > 0) {
        deletion_deferred_ = true;
        return true;
    }
    return QWidget::event(event);
}

void StationZelvoWidget::set_config_manager(ConfigManager *manager)
{
    config_manager = manager;
}

void StationZelvoWidget::_dhcp_changed(int state)
{
    // The static address fields mean nothing while DHCP hands out the address; the TCP port
    // still does.
    const bool manual = state == Qt::Unchecked;
    ip_edit->setEnabled(manual);
    gateway_edit->setEnabled(manual);
    netmask_edit->setEnabled(manual);
}

void StationZelvoWidget::load_all_config()
{
    HandlerScope scope(*this);
    if (!config_manager)
        return;

    const ConfigMap config = config_manager->get_all_config();
    if (config.isEmpty()) {
        QMessageBox::warning(this, ERROR_TITLE, QStringLiteral("Failed to read configuration"));
        return;
    }

    if (config.contains(QStringLiteral("version")))
        version_label->setText(config.value(QStringLiteral("version")));
    if (config.contains(QStringLiteral("mode")))
        select_exact(mode_combo, config.value(QStringLiteral("mode")));
    if (config.contains(QStringLiteral("transport")))
        select_exact(transport_combo, config.value(QStringLiteral("transport")));
    if (config.contains(QStringLiteral("dhcp")))
        dhcp_checkbox->setChecked(config.value(QStringLiteral("dhcp")) == DHCP_ON);

    const std::pair<const char *, QLineEdit *> text_fields[] = {
        {"ip", ip_edit},         {"gateway", gateway_edit},         {"netmask", netmask_edit},     {"port", port_edit},
        {"broker", broker_edit}, {"mqtt_client", mqtt_client_edit}, {"mqtt_user", mqtt_user_edit},
    };
    for (const auto &[key, edit] : text_fields) {
        const auto it = config.constFind(QLatin1String(key));
        if (it != config.constEnd())
            edit->setText(it.value());
    }

    // A device that hides the password sends it masked or empty; keep what the user typed.
    const QString password = config.value(QStringLiteral("mqtt_pass"));
    if (!password.isEmpty() && password != PASSWORD_MASK)
        mqtt_pass_edit->setText(password);

    console_line(QStringLiteral("Configuration loaded: %1 parameters").arg(config.size()));
}

void StationZelvoWidget::_save_config()
{
    HandlerScope scope(*this);
    if (!config_manager) {
        QMessageBox::warning(this, ERROR_TITLE, NOT_CONNECTED);
        return;
    }

    // The values are taken once: the ones checked below are the ones sent, and the progress box
    // is modal, so the user cannot change them in between.
    const QString mode = mode_combo->currentText();
    const QString transport = transport_combo->currentText();
    const bool dhcp = dhcp_checkbox->isChecked();
    const QString ip = ip_edit->text();
    const QString gateway = gateway_edit->text();
    const QString netmask = netmask_edit->text();
    const QString port = port_edit->text();
    const QString broker = broker_edit->text();
    const QString client = mqtt_client_edit->text();
    const QString user = mqtt_user_edit->text();
    const QString password = mqtt_pass_edit->text();

    // A ";" or a line break would end the command frame early and let the rest of the value run
    // as a command of its own, so such values are refused before anything is sent.
    const std::pair<const char *, const QString *> texts[] = {
        {"Mode", &mode},          {"MOAS Transport", &transport}, {"IP Address", &ip},
        {"Gateway", &gateway},    {"Netmask", &netmask},          {"TCP Port", &port},
        {"MQTT Broker", &broker}, {"Client ID", &client},         {"Username", &user},
        {"Password", &password},
    };
    for (const auto &[label, text] : texts) {
        if (!text_codec::is_frameable(*text)) {
            QMessageBox::critical(this, ERROR_TITLE,
                                  SAVE_FAILED + QLatin1String(label)
                                      + QStringLiteral(" must not contain ';' or line breaks"));
            return;
        }
    }

    QMessageBox progress(this);
    progress.setWindowModality(Qt::ApplicationModal);
    progress.setWindowTitle(QStringLiteral("Saving Configuration"));
    progress.setText(QStringLiteral("Sending configuration to device..."));
    progress.setStandardButtons(QMessageBox::NoButton);
    progress.show();
    QApplication::processEvents();

    ConfigManager &manager = *config_manager;
    struct Step
    {
        std::function<bool()> send;
        const char *failure;
    };
    const std::vector<Step> steps = {
        {[&] { return manager.set_mode(mode); }, "Failed to set mode"},
        {[&] { return manager.set_transport(transport); }, "Failed to set transport"},
        {[&] { return manager.set_dhcp(dhcp); }, "Failed to set DHCP"},
        {[&] { return manager.set_ip(ip); }, "Failed to set IP"},
        {[&] { return manager.set_gateway(gateway); }, "Failed to set gateway"},
        {[&] { return manager.set_netmask(netmask); }, "Failed to set netmask"},
        {[&] { return manager.set_port(port); }, "Failed to set port"},
        {[&] { return manager.set_broker(broker); }, "Failed to set MQTT broker"},
        {[&] { return manager.set_mqtt_client(client); }, "Failed to set MQTT client"},
        {[&] { return manager.set_mqtt_user(user); }, "Failed to set MQTT user"},
        {[&] { return manager.set_mqtt_pass(password); }, "Failed to set MQTT password"},
    };

    QString failure;
    try {
        for (const Step &step : steps) {
            if (!step.send()) {
                failure = QLatin1String(step.failure);
                break;
            }
            QApplication::processEvents();
        }
        if (failure.isEmpty()) {
            progress.setText(QStringLiteral("Saving to flash..."));
            QApplication::processEvents();
            if (!manager.save_config())
                failure = QStringLiteral("Failed to save to flash");
        }
    } catch (const SerialError &e) {
        failure = e.text();
    }

    // A button-less message box ignores close(); hide it so it is gone before the result shows.
    progress.hide();
    if (failure.isEmpty())
        QMessageBox::information(this, SUCCESS_TITLE, QStringLiteral("Configuration saved to flash successfully"));
    else
        QMessageBox::critical(this, ERROR_TITLE, SAVE_FAILED + failure);
}

void StationZelvoWidget::_reset_config()
{
    HandlerScope scope(*this);
    if (!config_manager) {
        QMessageBox::warning(this, ERROR_TITLE, NOT_CONNECTED);
        return;
    }
    if (QMessageBox::question(this, CONFIRM_TITLE, QStringLiteral("Reset configuration to defaults?"),
                              QMessageBox::Yes | QMessageBox::No)
        != QMessageBox::Yes)
        return;

    bool reset = false;
    try {
        reset = config_manager->reset_config();
    } catch (const SerialError &e) {
        // The link itself failed; the watchdog will find it gone and disconnect, so no box here.
        console_error(QStringLiteral("Reset failed: ") + e.text());
        return;
    }
    if (reset)
        QMessageBox::information(this, SUCCESS_TITLE, QStringLiteral("Configuration reset"));
    else
        QMessageBox::warning(this, ERROR_TITLE, QStringLiteral("Failed to reset configuration"));
}

void StationZelvoWidget::_reboot_device()
{
    HandlerScope scope(*this);
    if (!config_manager) {
        QMessageBox::warning(this, ERROR_TITLE, NOT_CONNECTED);
        return;
    }
    if (QMessageBox::question(this, CONFIRM_TITLE, QStringLiteral("Reboot device?"), QMessageBox::Yes | QMessageBox::No)
        != QMessageBox::Yes)
        return;

    bool rebooting = false;
    try {
        rebooting = config_manager->reboot_device();
    } catch (const SerialError &e) {
        console_error(QStringLiteral("Reboot failed: ") + e.text());
        return;
    }
    if (!rebooting) {
        QMessageBox::warning(this, ERROR_TITLE, QStringLiteral("Failed to reboot device"));
        return;
    }
    QMessageBox::information(this, SUCCESS_TITLE, QStringLiteral("Device rebooting..."));
    // The receiver disconnects and the tab replaces this form: nothing may follow the emission.
    emit reboot_requested();
}
