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

// The boxes' titles and the texts that several of them share.
QString error_title()
{
    return StationZelvoWidget::tr("Error");
}

QString success_title()
{
    return StationZelvoWidget::tr("Success");
}

QString confirm_title()
{
    //: Title of a box that asks Yes or No
    return StationZelvoWidget::tr("Confirm");
}

QString not_connected()
{
    return StationZelvoWidget::tr("Not connected to device");
}

QString save_failed(const QString &reason)
{
    //: %1 is why: a field's fault, the device's refusal or the system's reason
    return StationZelvoWidget::tr("Failed to save configuration:\n%1").arg(reason);
}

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
// operation that sends it, and the save's failure text when the device refuses it. The label and
// the failure are kept untranslated and shown through tr().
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

    auto *info_group = new QGroupBox(tr("Device Information"), this);
    auto *info_form = new QFormLayout(info_group);
    //: Shown for the firmware version until the device's configuration is read
    version_label = new QLabel(tr("Not connected"), info_group);
    version_label->setObjectName(QStringLiteral("version_label"));
    //: Form label: the firmware version the device runs
    info_form->addRow(tr("Firmware Version:"), version_label);
    layout->addWidget(info_group);

    auto *mode_group = new QGroupBox(tr("Interface Mode"), this);
    auto *mode_box = new QVBoxLayout(mode_group);
    auto *mode_form = new QFormLayout;
    mode_box->addLayout(mode_form);
    // The entries are the device's own values, sent as they stand: never translated.
    mode_combo = make_combo("mode_combo", {QStringLiteral("MOAS"), QStringLiteral("MQTT")}, mode_group);
    transport_combo = make_combo("transport_combo", {QStringLiteral("USB"), QStringLiteral("TCP")}, mode_group);
    layout->addWidget(mode_group);

    auto *network_group = new QGroupBox(tr("Network Configuration"), this);
    auto *network_box = new QVBoxLayout(network_group);
    auto *network_form = new QFormLayout;
    network_box->addLayout(network_form);
    dhcp_checkbox = new QCheckBox(network_group);
    dhcp_checkbox->setObjectName(QStringLiteral("dhcp_checkbox"));
    //: Placeholder, an example value: an IPv4 address in the usual dotted form
    ip_edit = make_edit("ip_edit", tr("192.168.1.100"), network_group);
    //: Placeholder, an example value: an IPv4 address in the usual dotted form
    gateway_edit = make_edit("gateway_edit", tr("192.168.1.1"), network_group);
    //: Placeholder, an example value: a netmask in the usual dotted form
    netmask_edit = make_edit("netmask_edit", tr("255.255.255.0"), network_group);
    //: Placeholder, an example value: a TCP port number, digits only
    port_edit = make_edit("port_edit", tr("28050"), network_group);
    layout->addWidget(network_group);

    auto *mqtt_group = new QGroupBox(tr("MQTT Configuration"), this);
    auto *mqtt_form = new QFormLayout(mqtt_group);
    //: Placeholder, an example value: the broker's address and port
    broker_edit = make_edit("broker_edit", tr("192.168.1.50:1883"), mqtt_group);
    //: Placeholder, an example value: an MQTT client ID (no spaces)
    mqtt_client_edit = make_edit("mqtt_client_edit", tr("antenna_box"), mqtt_group);
    //: Placeholder of the MQTT user name field
    mqtt_user_edit = make_edit("mqtt_user_edit", tr("username"), mqtt_group);
    //: Placeholder of the MQTT password field
    mqtt_pass_edit = make_edit("mqtt_pass_edit", tr("password"), mqtt_group);
    mqtt_pass_edit->setEchoMode(QLineEdit::Password);
    layout->addWidget(mqtt_group);

    using M = ConfigManager;
    using V = const QString &;
    // The labels name the fields in the form and in the save's boxes.
    settings_ = {
        //: A field's name: the interface mode, MOAS or MQTT
        {QLatin1String("mode"), QT_TR_NOOP("Mode"), mode_combo, [](M &m, V v) { return m.set_mode(v); },
         QT_TR_NOOP("Failed to set mode")},
        //: A field's name: how MOAS reaches the device, over USB or TCP
        {QLatin1String("transport"), QT_TR_NOOP("MOAS Transport"), transport_combo,
         [](M &m, V v) { return m.set_transport(v); }, QT_TR_NOOP("Failed to set transport")},
        //: A field's name: the check box that lets DHCP assign the address
        {QLatin1String("dhcp"), QT_TR_NOOP("DHCP"), dhcp_checkbox, [](M &m, V v) { return m.set_dhcp(v == DHCP_ON); },
         QT_TR_NOOP("Failed to set DHCP")},
        //: A field's name: the device's static IPv4 address
        {QLatin1String("ip"), QT_TR_NOOP("IP Address"), ip_edit, [](M &m, V v) { return m.set_ip(v); },
         QT_TR_NOOP("Failed to set IP")},
        //: A field's name: the network's default gateway
        {QLatin1String("gateway"), QT_TR_NOOP("Gateway"), gateway_edit, [](M &m, V v) { return m.set_gateway(v); },
         QT_TR_NOOP("Failed to set gateway")},
        //: A field's name: the network's subnet mask
        {QLatin1String("netmask"), QT_TR_NOOP("Netmask"), netmask_edit, [](M &m, V v) { return m.set_netmask(v); },
         QT_TR_NOOP("Failed to set netmask")},
        //: A field's name: the TCP port the device listens on
        {QLatin1String("port"), QT_TR_NOOP("TCP Port"), port_edit, [](M &m, V v) { return m.set_port(v); },
         QT_TR_NOOP("Failed to set port")},
        //: A field's name: the MQTT broker's address
        {QLatin1String("broker"), QT_TR_NOOP("MQTT Broker"), broker_edit, [](M &m, V v) { return m.set_broker(v); },
         QT_TR_NOOP("Failed to set MQTT broker")},
        //: A field's name: the MQTT client ID
        {QLatin1String("mqtt_client"), QT_TR_NOOP("Client ID"), mqtt_client_edit,
         [](M &m, V v) { return m.set_mqtt_client(v); }, QT_TR_NOOP("Failed to set MQTT client")},
        //: A field's name: the MQTT user name
        {QLatin1String("mqtt_user"), QT_TR_NOOP("Username"), mqtt_user_edit,
         [](M &m, V v) { return m.set_mqtt_user(v); }, QT_TR_NOOP("Failed to set MQTT user")},
        //: A field's name: the MQTT password
        {QLatin1String("mqtt_pass"), QT_TR_NOOP("Password"), mqtt_pass_edit,
         [](M &m, V v) { return m.set_mqtt_pass(v); }, QT_TR_NOOP("Failed to set MQTT password")},
    };
    // Each setting's row goes to its group's form, in the table's order.
    const QHash<QWidget *, QFormLayout *> forms = {
        {mode_group, mode_form}, {network_group, network_form}, {mqtt_group, mqtt_form}};
    for (const Setting &setting : settings_) {
        //: A form row's label: %1 is the field's name ("Mode")
        forms.value(setting.field->parentWidget())->addRow(tr("%1:").arg(tr(setting.label)), setting.field);
    }

    auto *buttons = new QHBoxLayout;
    layout->addLayout(buttons);
    //: Saves the settings in the device's flash memory: keep the leading emoji and its space
    save_btn = new QPushButton(tr("💾 Save to Flash"), this);
    save_btn->setObjectName(QStringLiteral("save_btn"));
    //: Keep the leading emoji and its space
    reset_btn = new QPushButton(tr("🔄 Reset to Defaults"), this);
    reset_btn->setObjectName(QStringLiteral("reset_btn"));
    //: Keep the leading emoji and its space
    reboot_btn = new QPushButton(tr("⚡ Reboot Device"), this);
    reboot_btn->setObjectName(QStringLiteral("reboot_btn"));
    //: The 💾 button's name for screen readers: its label without the emoji
    save_btn->setAccessibleName(tr("Save to Flash"));
    //: The 🔄 button's name for screen readers: its label without the emoji
    reset_btn->setAccessibleName(tr("Reset to Defaults"));
    //: The ⚡ button's name for screen readers: its label without the emoji
    reboot_btn->setAccessibleName(tr("Reboot Device"));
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
        QMessageBox::warning(this, error_title(), tr("Failed to read configuration"));
        return;
    }

    // Shown as the trace shows it: the value may be part of a password cut across answers.
    if (config.contains(QStringLiteral("version")))
        version_label->setText(config_manager->shown(config.value(QStringLiteral("version"))));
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
        QMessageBox::warning(this, error_title(), not_connected());
        return;
    }

    // A setting the last load did not provide holds what the form happened to have, not the
    // device's value: it is sent only when the user has set it since, even to an empty text.
    // The values are taken once: the ones checked below are the ones sent, and the progress box
    // is modal, so the user cannot change them in between.
    std::vector<std::pair<const Setting *, QString>> outgoing;
    QStringList left_alone;
    QStringList left_alone_labels;
    for (const Setting &setting : settings_) {
        if (provided_.contains(setting.key) || _changed_by_user(setting)) {
            outgoing.emplace_back(&setting, field_value(setting.field));
        } else {
            left_alone.append(setting.key);
            left_alone_labels.append(tr(setting.label));
        }
    }

    // A ";" or a line break would end the command frame early and let the rest of the value run
    // as a command of its own, so such values are refused before anything is sent.
    for (const auto &[setting, value] : outgoing) {
        if (!setting->is_password() && !text_codec::is_frameable(value)) {
            //: %1 is the field's name ("IP Address")
            const QString fault = tr("%1 must not contain ';' or line breaks").arg(tr(setting->label));
            QMessageBox::critical(this, error_title(), save_failed(fault));
            return;
        }
    }
    if (!left_alone.isEmpty())
        console_line(QStringLiteral("Left unchanged on the device: ") + left_alone.join(QStringLiteral(", ")));

    QMessageBox progress(this);
    progress.setWindowModality(Qt::ApplicationModal);
    progress.setWindowTitle(tr("Saving Configuration"));
    progress.setText(tr("Sending configuration to device..."));
    progress.setStandardButtons(QMessageBox::NoButton);
    progress.show();
    QApplication::processEvents();

    ConfigManager &manager = *config_manager;
    QString failure;
    try {
        for (const auto &[setting, value] : outgoing) {
            if (!setting->send(manager, value)) {
                failure = tr(setting->failure);
                break;
            }
            QApplication::processEvents();
        }
        if (failure.isEmpty()) {
            progress.setText(tr("Saving to flash..."));
            QApplication::processEvents();
            if (!manager.save_config())
                failure = tr("Failed to save to flash");
        }
    } catch (const SerialError &e) {
        // The system's reason, as it comes.
        failure = e.text();
    }

    // A button-less message box ignores close(); hide it so it is gone before the result shows.
    progress.hide();
    if (failure.isEmpty()) {
        // Told before the box, so the status bar says it while the box is open.
        emit saved(left_alone_labels);
        QMessageBox::information(this, success_title(), tr("Configuration saved to flash successfully"));
    } else
        QMessageBox::critical(this, error_title(), save_failed(failure));
}

void StationZelvoWidget::_reset_config()
{
    HandlerScope scope(*this);
    if (!config_manager) {
        QMessageBox::warning(this, error_title(), not_connected());
        return;
    }
    if (QMessageBox::question(this, confirm_title(), tr("Reset configuration to defaults?"),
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
        QMessageBox::information(this, success_title(), tr("Configuration reset"));
    else
        QMessageBox::warning(this, error_title(), tr("Failed to reset configuration"));
}

void StationZelvoWidget::_reboot_device()
{
    HandlerScope scope(*this);
    if (!config_manager) {
        QMessageBox::warning(this, error_title(), not_connected());
        return;
    }
    if (QMessageBox::question(this, confirm_title(), tr("Reboot device?"), QMessageBox::Yes | QMessageBox::No)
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
        QMessageBox::warning(this, error_title(), tr("Failed to reboot device"));
        return;
    }
    QMessageBox::information(this, success_title(), tr("Device rebooting..."));
    // The receiver disconnects and the tab replaces this form: nothing may follow the emission.
    emit reboot_requested();
}
