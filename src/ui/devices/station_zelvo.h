#pragma once

#include <QSet>
#include <QString>
#include <QWidget>
#include <utility>
#include <vector>

class ConfigManager;
class QCheckBox;
class QComboBox;
class QGridLayout;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

// The StationZelvo configuration form: load from the dump, save the settings to flash, reset,
// reboot. A save writes only what it knows: a setting the last load did not provide is sent only
// when the user has changed it since.
class StationZelvoWidget : public QWidget
{
    Q_OBJECT
public:
    explicit StationZelvoWidget(QWidget *parent = nullptr);
    ~StationZelvoWidget() override;

    void set_config_manager(ConfigManager *manager);
    // Fills the form from the device. A SerialError passes to the caller.
    void load_all_config();

    ConfigManager *config_manager = nullptr;

    QLabel *version_label = nullptr;
    QComboBox *mode_combo = nullptr;
    QComboBox *transport_combo = nullptr;
    QCheckBox *dhcp_checkbox = nullptr;
    QLineEdit *ip_edit = nullptr;
    QLineEdit *gateway_edit = nullptr;
    QLineEdit *netmask_edit = nullptr;
    QLineEdit *port_edit = nullptr;
    QLineEdit *broker_edit = nullptr;
    QLineEdit *mqtt_client_edit = nullptr;
    QLineEdit *mqtt_user_edit = nullptr;
    QLineEdit *mqtt_pass_edit = nullptr;
    QPushButton *save_btn = nullptr;
    QPushButton *reset_btn = nullptr;
    QPushButton *reboot_btn = nullptr;
    QPushButton *backup_btn = nullptr;
    QPushButton *restore_btn = nullptr;

signals:
    void reboot_requested();
    // A save to flash succeeded; `left_unchanged` holds the labels (translated, without colons,
    // in save order) of the settings it did not send, as the last load did not give them.
    void saved(const QStringList &left_unchanged);
    // The reset went out, answered or not: the device may hold its defaults now, whatever the
    // form last loaded.
    void reset_sent();
    // "Back up…" and "Restore…": the window writes and reads the files, with the device's client.
    void backup_requested();
    void restore_requested();

public slots:
    void _dhcp_changed(int state);
    void _save_config();
    void _reset_config();
    void _reboot_device();

protected:
    // Holds back a deleteLater() that arrives while a handler runs (see HandlerScope).
    bool event(QEvent *event) override;
    // The button row follows the width of the scroll area the form is shown in.
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    class HandlerScope;
    struct Setting;
    // What a save sends: each setting with the value its control holds.
    using Outgoing = std::vector<std::pair<const Setting *, QString>>;

    void _init_ui();
    QGroupBox *_create_info_group();
    QGroupBox *_create_mode_group();
    QGroupBox *_create_network_group();
    QGroupBox *_create_mqtt_group();
    // Fills settings_ from the core's table and puts each setting's row in its group.
    void _add_setting_rows();
    QGridLayout *_create_buttons();
    // One row of five where the page is wide enough, else the three and below them the two, so
    // that the form never needs more width than its fields do.
    void _fit_button_row();
    void _connect_handlers();

    // Whether the user has changed this setting's control since the last load.
    bool _changed_by_user(const Setting &setting) const;
    // The settings a save may write; the others' keys and labels go to the two lists.
    Outgoing _outgoing(QStringList *left_alone, QStringList *left_alone_labels) const;
    // Why a value cannot travel in a frame, or empty.
    QString _unframeable_fault(const Outgoing &outgoing) const;
    // Sends the values and saves them to flash behind a progress box, pumping the event loop
    // between steps; the failure text, or empty.
    QString _send_and_save(const Outgoing &outgoing);

    // The eleven settings in the save's order; the load, the framing check and the save walk it.
    std::vector<Setting> settings_;
    // Dump keys of the settings the last load gave a value for.
    QSet<QString> provided_;
    // Combo boxes and the check box the user has set since the last load (line edits keep their
    // own modified flag).
    QSet<const QWidget *> touched_;

    QGridLayout *buttons_ = nullptr;
    // The viewport of the scroll area the form is shown in, once shown in one.
    QWidget *viewport_ = nullptr;
    bool buttons_in_one_row_ = true;

    // Handlers running now; more than one when a box or pumping point lets another one start.
    int handlers_running_ = 0;
    bool deletion_deferred_ = false;
};
