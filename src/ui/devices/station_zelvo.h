#pragma once

#include <QWidget>

class ConfigManager;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

// The StationZelvo configuration form: load from the dump, save all settings to flash, reset,
// reboot.
class StationZelvoWidget : public QWidget
{
    Q_OBJECT
public:
    explicit StationZelvoWidget(QWidget *parent = nullptr);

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

signals:
    void reboot_requested();

public slots:
    void _dhcp_changed(int state);
    void _save_config();
    void _reset_config();
    void _reboot_device();

protected:
    // Holds back a deleteLater() that arrives while a handler runs (see HandlerScope).
    bool event(QEvent *event) override;

private:
    class HandlerScope;

    void _init_ui();

    // Handlers running now; more than one when a box or pumping point lets another one start.
    int handlers_running_ = 0;
    bool deletion_deferred_ = false;
};
