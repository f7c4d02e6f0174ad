#include "station_zelvo.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include <algorithm>
#include <iterator>
#include <utility>

#include "config_manager.h"
#include "console.h"
#include "device_vocabulary.h"
#include "plain_text.h"
#include "serial_manager.h"
#include "terminal_text.h"
#include "text_codec.h"

namespace words = device_vocabulary;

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
    return StationZelvoWidget::tr("Failed to save configuration:\n%1").arg(terminal_text::printable(reason));
}

// A group's rows go into a form layout inside its vertical layout.
void nested_form(QGroupBox *group)
{
    auto *box = new QVBoxLayout(group);
    box->addLayout(new QFormLayout);
}

// The values the device knows for a setting, in the core's order.
QStringList choices_of(QLatin1String key)
{
    return words::find_setting(key)->choice_list();
}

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
        return check->isChecked() ? words::DHCP_ON : words::DHCP_OFF;
    return static_cast<const QLineEdit *>(field)->text();
}

// A dump value shown in its control, by the dump's rule for that kind of control.
void show_value(QWidget *field, const QString &value)
{
    if (auto *combo = qobject_cast<QComboBox *>(field))
        select_exact(combo, value);
    else if (auto *check = qobject_cast<QCheckBox *>(field))
        check->setChecked(value == words::DHCP_ON);
    else
        static_cast<QLineEdit *>(field)->setText(value);
}

} // namespace

// One setting as the form shows it: its key in the dump, the label of its row, its control, and
// the save's failure text when the device refuses it; the core's row of it gives its kind and
// the ConfigManager setter that sends it. The label and the failure are kept untranslated and
// shown through tr().
struct StationZelvoWidget::Setting
{
    QLatin1String key;
    const char *label;
    QWidget *field;
    const char *failure;
    // Set when the rows are laid out.
    const words::Setting *wire = nullptr;

    // The password travels as Base64, which never holds a framing character, so any text fits;
    // a device that hides it sends it masked ("****" decodes to nothing) or empty.
    bool is_password() const { return wire->kind == words::Kind::Password; }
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
    layout->addWidget(_create_info_group());
    layout->addWidget(_create_mode_group());
    layout->addWidget(_create_network_group());
    layout->addWidget(_create_mqtt_group());
    _add_setting_rows();
    layout->addLayout(_create_buttons());
    layout->addStretch();
    _connect_handlers();
}

QGroupBox *StationZelvoWidget::_create_info_group()
{
    auto *group = new QGroupBox(tr("Device Information"), this);
    auto *form = new QFormLayout(group);
    //: Shown for the firmware version until the device's configuration is read
    version_label = new QLabel(tr("Not connected"), group);
    version_label->setObjectName(QStringLiteral("version_label"));
    // The device's own text: never read as markup.
    version_label->setTextFormat(Qt::PlainText);
    //: Form label: the firmware version the device runs
    form->addRow(tr("Firmware Version:"), version_label);
    return group;
}

QGroupBox *StationZelvoWidget::_create_mode_group()
{
    auto *group = new QGroupBox(tr("Interface Mode"), this);
    nested_form(group);
    // The entries are the device's own values, sent as they stand: never translated.
    mode_combo = make_combo("mode_combo", choices_of(words::MODE_KEY), group);
    transport_combo = make_combo("transport_combo", choices_of(words::TRANSPORT_KEY), group);
    return group;
}

QGroupBox *StationZelvoWidget::_create_network_group()
{
    auto *group = new QGroupBox(tr("Network Configuration"), this);
    nested_form(group);
    dhcp_checkbox = new QCheckBox(group);
    dhcp_checkbox->setObjectName(QStringLiteral("dhcp_checkbox"));
    //: Placeholder, an example value: an IPv4 address in the usual dotted form
    ip_edit = make_edit("ip_edit", tr("192.168.1.100"), group);
    //: Placeholder, an example value: an IPv4 address in the usual dotted form
    gateway_edit = make_edit("gateway_edit", tr("192.168.1.1"), group);
    //: Placeholder, an example value: a netmask in the usual dotted form
    netmask_edit = make_edit("netmask_edit", tr("255.255.255.0"), group);
    //: Placeholder, an example value: a TCP port number, digits only
    port_edit = make_edit("port_edit", tr("28050"), group);
    return group;
}

QGroupBox *StationZelvoWidget::_create_mqtt_group()
{
    auto *group = new QGroupBox(tr("MQTT Configuration"), this);
    new QFormLayout(group);
    //: Placeholder, an example value: the broker's address and port
    broker_edit = make_edit("broker_edit", tr("192.168.1.50:1883"), group);
    //: Placeholder, an example value: an MQTT client ID (no spaces)
    mqtt_client_edit = make_edit("mqtt_client_edit", tr("antenna_box"), group);
    //: Placeholder of the MQTT user name field
    mqtt_user_edit = make_edit("mqtt_user_edit", tr("username"), group);
    //: Placeholder of the MQTT password field
    mqtt_pass_edit = make_edit("mqtt_pass_edit", tr("password"), group);
    mqtt_pass_edit->setEchoMode(QLineEdit::Password);
    return group;
}

void StationZelvoWidget::_add_setting_rows()
{
    // The form's side of each setting; the keys tie it to the core's table, whose order the rows
    // and the save follow. The labels name the fields in the form and in the save's boxes.
    const Setting rows[] = {
        //: A field's name: the interface mode, MOAS or MQTT
        {words::MODE_KEY, QT_TR_NOOP("Mode"), mode_combo, QT_TR_NOOP("Failed to set mode")},
        //: A field's name: how MOAS reaches the device, over USB or TCP
        {words::TRANSPORT_KEY, QT_TR_NOOP("MOAS Transport"), transport_combo, QT_TR_NOOP("Failed to set transport")},
        //: A field's name: the check box that lets DHCP assign the address
        {words::DHCP_KEY, QT_TR_NOOP("DHCP"), dhcp_checkbox, QT_TR_NOOP("Failed to set DHCP")},
        //: A field's name: the device's static IPv4 address
        {words::IP_KEY, QT_TR_NOOP("IP Address"), ip_edit, QT_TR_NOOP("Failed to set IP")},
        //: A field's name: the network's default gateway
        {words::GATEWAY_KEY, QT_TR_NOOP("Gateway"), gateway_edit, QT_TR_NOOP("Failed to set gateway")},
        //: A field's name: the network's subnet mask
        {words::NETMASK_KEY, QT_TR_NOOP("Netmask"), netmask_edit, QT_TR_NOOP("Failed to set netmask")},
        //: A field's name: the TCP port the device listens on
        {words::PORT_KEY, QT_TR_NOOP("TCP Port"), port_edit, QT_TR_NOOP("Failed to set port")},
        //: A field's name: the MQTT broker's address
        {words::BROKER_KEY, QT_TR_NOOP("MQTT Broker"), broker_edit, QT_TR_NOOP("Failed to set MQTT broker")},
        //: A field's name: the MQTT client ID
        {words::MQTT_CLIENT_KEY, QT_TR_NOOP("Client ID"), mqtt_client_edit, QT_TR_NOOP("Failed to set MQTT client")},
        //: A field's name: the MQTT user name
        {words::MQTT_USER_KEY, QT_TR_NOOP("Username"), mqtt_user_edit, QT_TR_NOOP("Failed to set MQTT user")},
        //: A field's name: the MQTT password
        {words::PASSWORD_KEY, QT_TR_NOOP("Password"), mqtt_pass_edit, QT_TR_NOOP("Failed to set MQTT password")},
    };
    static_assert(std::size(rows) == words::SETTING_COUNT, "every setting of the core's table has a row here");
    for (const words::Setting &wire : words::SETTINGS) {
        const auto row = std::find_if(std::begin(rows), std::end(rows),
                                      [&wire](const Setting &candidate) { return candidate.key == wire.key; });
        Q_ASSERT_X(row != std::end(rows), "StationZelvoWidget", "a row's key is not the core's");
        if (row == std::end(rows))
            continue;
        Setting setting = *row;
        setting.wire = &wire;
        settings_.push_back(setting);
        // Each row goes to the form of its control's group.
        auto *form = setting.field->parentWidget()->findChild<QFormLayout *>();
        //: A form row's label: %1 is the field's name ("Mode")
        form->addRow(tr("%1:").arg(tr(setting.label)), setting.field);
    }
}

QGridLayout *StationZelvoWidget::_create_buttons()
{
    buttons_ = new QGridLayout;
    auto *buttons = buttons_;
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
    buttons->addWidget(save_btn, 0, 0);
    buttons->addWidget(reset_btn, 0, 1);
    buttons->addWidget(reboot_btn, 0, 2);
    //: Writes the device's settings to a backup file of the user's choice
    backup_btn = new QPushButton(tr("Back up…"), this);
    backup_btn->setObjectName(QStringLiteral("backup_btn"));
    //: Writes the settings of a backup file to the device, after a preview
    restore_btn = new QPushButton(tr("Restore…"), this);
    restore_btn->setObjectName(QStringLiteral("restore_btn"));
    buttons->addWidget(backup_btn, 0, 3);
    buttons->addWidget(restore_btn, 0, 4);
    return buttons;
}

void StationZelvoWidget::_connect_handlers()
{
    connect(dhcp_checkbox, &QCheckBox::stateChanged, this, &StationZelvoWidget::_dhcp_changed);
    // Only the user's own choices count as changes; the load's programmatic ones do not.
    for (QComboBox *combo : {mode_combo, transport_combo})
        connect(combo, &QComboBox::activated, this, [this, combo] { touched_.insert(combo); });
    connect(dhcp_checkbox, &QCheckBox::clicked, this, [this] { touched_.insert(dhcp_checkbox); });
    connect(save_btn, &QPushButton::clicked, this, &StationZelvoWidget::_save_config);
    connect(reset_btn, &QPushButton::clicked, this, &StationZelvoWidget::_reset_config);
    connect(reboot_btn, &QPushButton::clicked, this, &StationZelvoWidget::_reboot_device);
    connect(backup_btn, &QPushButton::clicked, this, &StationZelvoWidget::backup_requested);
    connect(restore_btn, &QPushButton::clicked, this, &StationZelvoWidget::restore_requested);
}

bool StationZelvoWidget::event(QEvent *event)
{
    if (event->type() == QEvent::DeferredDelete && handlers_running_ > 0) {
        deletion_deferred_ = true;
        return true;
    }
    return QWidget::event(event);
}

bool StationZelvoWidget::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == viewport_ && event->type() == QEvent::Resize)
        _fit_button_row();
    return QWidget::eventFilter(watched, event);
}

void StationZelvoWidget::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (!viewport_) {
        for (QWidget *ancestor = parentWidget(); ancestor; ancestor = ancestor->parentWidget()) {
            if (auto *area = qobject_cast<QScrollArea *>(ancestor)) {
                viewport_ = area->viewport();
                viewport_->installEventFilter(this);
                break;
            }
        }
    }
    _fit_button_row();
}

void StationZelvoWidget::_fit_button_row()
{
    // The width the page gives, less what lies around the row: the form's margins and those of
    // the page's content.
    int available = viewport_ ? viewport_->width() : width();
    for (const QWidget *widget = this; widget && widget != viewport_; widget = widget->parentWidget()) {
        if (const QLayout *layout = widget->layout())
            available -= layout->contentsMargins().left() + layout->contentsMargins().right();
    }
    const QList<QPushButton *> row{save_btn, reset_btn, reboot_btn, backup_btn, restore_btn};
    int needed = buttons_->horizontalSpacing() * (int(row.size()) - 1);
    for (const QPushButton *button : row)
        needed += button->sizeHint().width();
    const bool one_row = needed <= available;
    if (one_row == buttons_in_one_row_)
        return;
    buttons_in_one_row_ = one_row;
    buttons_->removeWidget(backup_btn);
    buttons_->removeWidget(restore_btn);
    buttons_->addWidget(backup_btn, one_row ? 0 : 1, one_row ? 3 : 0);
    buttons_->addWidget(restore_btn, one_row ? 0 : 1, one_row ? 4 : 1);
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
        plain_text::warning(this, error_title(), tr("Failed to read configuration"));
        return;
    }

    // Shown as the client shows what it read: the value may be part of a password.
    if (config.contains(words::VERSION_KEY))
        version_label->setText(
            terminal_text::printable(config_manager->shown(config_manager->dump_value(words::VERSION_KEY))));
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
        plain_text::warning(this, error_title(), not_connected());
        return;
    }

    QStringList left_alone;
    QStringList left_alone_labels;
    const Outgoing outgoing = _outgoing(&left_alone, &left_alone_labels);
    const QString fault = _unframeable_fault(outgoing);
    if (!fault.isEmpty()) {
        plain_text::critical(this, error_title(), save_failed(fault));
        return;
    }
    if (!left_alone.isEmpty())
        console_line(QStringLiteral("Left unchanged on the device: ") + left_alone.join(QStringLiteral(", ")));

    const QString failure = _send_and_save(outgoing);
    if (failure.isEmpty()) {
        // Told before the box, so the status bar says it while the box is open.
        emit saved(left_alone_labels);
        plain_text::information(this, success_title(), tr("Configuration saved to flash successfully"));
    } else
        plain_text::critical(this, error_title(), save_failed(failure));
}

StationZelvoWidget::Outgoing StationZelvoWidget::_outgoing(QStringList *left_alone,
                                                           QStringList *left_alone_labels) const
{
    // A setting the last load did not provide holds what the form happened to have, not the
    // device's value: it is sent only when the user has set it since, even to an empty text.
    // The values are taken once: the ones checked are the ones sent, and the progress box is
    // modal, so the user cannot change them in between.
    Outgoing outgoing;
    for (const Setting &setting : settings_) {
        if (provided_.contains(setting.key) || _changed_by_user(setting)) {
            outgoing.emplace_back(&setting, field_value(setting.field));
        } else {
            left_alone->append(setting.key);
            left_alone_labels->append(tr(setting.label));
        }
    }
    return outgoing;
}

QString StationZelvoWidget::_unframeable_fault(const Outgoing &outgoing) const
{
    // A ";" or a line break would end the command frame early and let the rest of the value run
    // as a command of its own, so such values are refused before anything is sent.
    for (const auto &[setting, value] : outgoing) {
        if (!setting->is_password() && !text_codec::is_frameable(value)) {
            //: %1 is the field's name ("IP Address")
            return tr("%1 must not contain ';' or line breaks").arg(tr(setting->label));
        }
    }
    return {};
}

QString StationZelvoWidget::_send_and_save(const Outgoing &outgoing)
{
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
            if (!setting->wire->send(manager, value)) {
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
    return failure;
}

void StationZelvoWidget::_reset_config()
{
    HandlerScope scope(*this);
    if (!config_manager) {
        plain_text::warning(this, error_title(), not_connected());
        return;
    }
    if (plain_text::question(this, confirm_title(), tr("Reset configuration to defaults?"),
                             QMessageBox::Yes | QMessageBox::No)
        != QMessageBox::Yes)
        return;

    bool reset = false;
    try {
        reset = config_manager->reset_config();
    } catch (const SerialError &e) {
        emit reset_sent();
        // The link itself failed; the watchdog will find it gone and disconnect, so no box here.
        console_error(QStringLiteral("Reset failed: ") + terminal_text::printable(e.text()));
        return;
    }
    emit reset_sent();
    if (reset)
        plain_text::information(this, success_title(), tr("Configuration reset"));
    else
        plain_text::warning(this, error_title(), tr("Failed to reset configuration"));
}

void StationZelvoWidget::_reboot_device()
{
    HandlerScope scope(*this);
    if (!config_manager) {
        plain_text::warning(this, error_title(), not_connected());
        return;
    }
    if (plain_text::question(this, confirm_title(), tr("Reboot device?"), QMessageBox::Yes | QMessageBox::No)
        != QMessageBox::Yes)
        return;

    bool rebooting = false;
    try {
        rebooting = config_manager->reboot_device();
    } catch (const SerialError &e) {
        console_error(QStringLiteral("Reboot failed: ") + terminal_text::printable(e.text()));
        return;
    }
    if (!rebooting) {
        plain_text::warning(this, error_title(), tr("Failed to reboot device"));
        return;
    }
    plain_text::information(this, success_title(), tr("Device rebooting..."));
    // The receiver disconnects and the tab replaces this form: nothing may follow the emission.
    emit reboot_requested();
}
