#include "station_zelvo.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>
#include <utility>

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
const QString DHCP_OFF = QStringLiteral("off");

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

// A control's content as its setting's operation takes it; the check box as the dump spells it.
QString field_value(const QWidget *field)
{
    if (const auto *combo = qobject_cast<const QComboBox *>(field))
        return combo->currentText();
    if (const auto *check = qobject_cast<const QCheckBox *>(field))
        return check->isChecked() ? DHCP_ON : DHCP_OFF;
    return static_cast<const QLineEdit *>(field)->text();
}

// A dump value shown in its control, by the dump's rule for that kind of control.
void show_value(QWidget *field, const QString &value)
{
    if (auto *combo = qobject_cast<QComboBox *>(field))
        select_exact(combo, value);
    else if (auto *check = qobject_cast<QCheckBox *>(field))
        check->setChecked(value == DHCP_ON);
    else
        static_cast<QLineEdit *>(field)->setText(value);
}

} // namespace

// One setting: its key in the dump, the label of its row, its control, the named ConfigManager
// operation that sends it, and the save's failure text when the device refuses it.
struct StationZelvoWidget::Setting
{
    QLatin1String key;
    const char *label;
    QWidget *field;
    bool (*send)(ConfigManager &manager, const QString &value);
    const char *failure;

    // The password travels as Base64, which never holds a framing character, so any text fits;
    // a device that hides it sends it masked ("****" decodes to nothing) or empty.
    bool is_password() const { return key == text_codec::PASSWORD_KEY; }
    // Whether the dump's (decoded) value is one the form takes.
    bool gives_value(const QString &value) const
    {
        return !is_password() || (!value.isEmpty() && value != text_codec::PASSWORD_MASK);
    }
};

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

// Here, where Setting is complete.
StationZelvoWidget::~StationZelvoWidget() = default;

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
    layout->addWidget(network_group);

    auto *mqtt_group = new QGroupBox(QStringLiteral("MQTT Configuration"), this);
    auto *mqtt_form = new QFormLayout(mqtt_group);
    broker_edit = make_edit("broker_edit", QStringLiteral("192.168.1.50:1883"), mqtt_group);
    mqtt_client_edit = make_edit("mqtt_client_edit", QStringLiteral("antenna_box"), mqtt_group);
    mqtt_user_edit = make_edit("mqtt_user_edit", QStringLiteral("username"), mqtt_group);
    mqtt_pass_edit = make_edit("mqtt_pass_edit", QStringLiteral("password"), mqtt_group);
    mqtt_pass_edit->setEchoMode(QLineEdit::Password);
    layout->addWidget(mqtt_group);

    using M = ConfigManager;
    using V = const QString &;
    settings_ = {
        {QLatin1String("mode"), "Mode", mode_combo, [](M &m, V v) { return m.set_mode(v); }, "Failed to set mode"},
        {QLatin1String("transport"), "MOAS Transport", transport_combo, [](M &m, V v) { return m.set_transport(v); },
         "Failed to set transport"},
        {QLatin1String("dhcp"), "DHCP", dhcp_checkbox, [](M &m, V v) { return m.set_dhcp(v == DHCP_ON); },
         "Failed to set DHCP"},
        {QLatin1String("ip"), "IP Address", ip_edit, [](M &m, V v) { return m.set_ip(v); }, "Failed to set IP"},
        {QLatin1String("gateway"), "Gateway", gateway_edit, [](M &m, V v) { return m.set_gateway(v); },
         "Failed to set gateway"},
        {QLatin1String("netmask"), "Netmask", netmask_edit, [](M &m, V v) { return m.set_netmask(v); },
         "Failed to set netmask"},
        {QLatin1String("port"), "TCP Port", port_edit, [](M &m, V v) { return m.set_port(v); }, "Failed to set port"},
        {QLatin1String("broker"), "MQTT Broker", broker_edit, [](M &m, V v) { return m.set_broker(v); },
         "Failed to set MQTT broker"},
        {QLatin1String("mqtt_client"), "Client ID", mqtt_client_edit, [](M &m, V v) { return m.set_mqtt_client(v); },
         "Failed to set MQTT client"},
        {QLatin1String("mqtt_user"), "Username", mqtt_user_edit, [](M &m, V v) { return m.set_mqtt_user(v); },
         "Failed to set MQTT user"},
        {QLatin1String("mqtt_pass"), "Password", mqtt_pass_edit, [](M &m, V v) { return m.set_mqtt_pass(v); },
         "Failed to set MQTT password"},
    };
    // Each setting's row goes to its group's form, in the table's order.
    const QHash<QWidget *, QFormLayout *> forms = {
        {mode_group, mode_form}, {network_group, network_form}, {mqtt_group, mqtt_form}};
    for (const Setting &setting : settings_)
        forms.value(setting.field->parentWidget())
            ->addRow(QLatin1String(setting.label) + QLatin1Char(':'), setting.field);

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
    // Only the user's own choices count as changes; the load's programmatic ones do not.
    for (QComboBox *combo : {mode_combo, transport_combo})
        connect(combo, &QComboBox::activated, this, [this, combo] { touched_.insert(combo); });
    connect(dhcp_checkbox, &QCheckBox::clicked, this, [this] { touched_.insert(dhcp_checkbox); });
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

bool StationZelvoWidget::_changed_by_user(const Setting &setting) const
{
    if (const auto *edit = qobject_cast<const QLineEdit *>(setting.field))
        return edit->isModified();
    return touched_.contains(setting.field);
}

void StationZelvoWidget::load_all_config()
{
    HandlerScope scope(*this);
    if (!config_manager)
        return;

    // What the save may write is judged from this load on, whatever it brings.
    provided_.clear();
    touched_.clear();
    for (const Setting &setting : settings_) {
        if (auto *edit = qobject_cast<QLineEdit *>(setting.field))
            edit->setModified(false);
    }

    const ConfigMap config = config_manager->get_all_config();
    if (config.isEmpty()) {
        QMessageBox::warning(this, ERROR_TITLE, QStringLiteral("Failed to read configuration"));
        return;
    }

    if (config.contains(QStringLiteral("version")))
        version_label->setText(config.value(QStringLiteral("version")));
    // A key the dump lacks (its wait cut it short, or the cut item was dropped) leaves its control
    // as it was, and so does a password the device hides.
    for (const Setting &setting : settings_) {
        const auto it = config.constFind(setting.key);
        if (it == config.constEnd() || !setting.gives_value(it.value()))
            continue;
        show_value(setting.field, it.value());
        provided_.insert(setting.key);
    }

    console_line(QStringLiteral("Configuration loaded: %1 parameters").arg(config.size()));
}

void StationZelvoWidget::_save_config()
{
    HandlerScope scope(*this);
    if (!config_manager) {
        QMessageBox::warning(this, ERROR_TITLE, NOT_CONNECTED);
        return;
    }

    // A setting the last load did not provide holds what the form happened to have, not the
    // device's value: it is sent only when the user has set it since, even to an empty text.
    // The values are taken once: the ones checked below are the ones sent, and the progress box
    // is modal, so the user cannot change them in between.
    std::vector<std::pair<const Setting *, QString>> outgoing;
    QStringList left_alone;
    for (const Setting &setting : settings_) {
        if (provided_.contains(setting.key) || _changed_by_user(setting))
            outgoing.emplace_back(&setting, field_value(setting.field));
        else
            left_alone.append(setting.key);
    }

    // A ";" or a line break would end the command frame early and let the rest of the value run
    // as a command of its own, so such values are refused before anything is sent.
    for (const auto &[setting, value] : outgoing) {
        if (!setting->is_password() && !text_codec::is_frameable(value)) {
            QMessageBox::critical(this, ERROR_TITLE,
                                  SAVE_FAILED + QLatin1String(setting->label)
                                      + QStringLiteral(" must not contain ';' or line breaks"));
            return;
        }
    }
    if (!left_alone.isEmpty())
        console_line(QStringLiteral("Left unchanged on the device: ") + left_alone.join(QStringLiteral(", ")));

    QMessageBox progress(this);
    progress.setWindowModality(Qt::ApplicationModal);
    progress.setWindowTitle(QStringLiteral("Saving Configuration"));
    progress.setText(QStringLiteral("Sending configuration to device..."));
    progress.setStandardButtons(QMessageBox::NoButton);
    progress.show();
    QApplication::processEvents();

    ConfigManager &manager = *config_manager;
    QString failure;
    try {
        for (const auto &[setting, value] : outgoing) {
            if (!setting->send(manager, value)) {
                failure = QLatin1String(setting->failure);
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
