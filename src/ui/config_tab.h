#pragma once

#include <QWidget>

class ConfigManager;
class QVBoxLayout;

// Hosts the placeholder or the connected device's form, one at a time.
class ConfigTab : public QWidget
{
    Q_OBJECT
public:
    explicit ConfigTab(QWidget *parent = nullptr);

    void set_config_manager(ConfigManager *manager);
    void load_device(const QString &device_type);
    void load_all_config();
    // Back to the placeholder. This hides QObject's disconnect overloads; the using-declaration
    // below keeps signal disconnection reachable on a ConfigTab.
    void disconnect();
    using QObject::disconnect;

    QWidget *current_widget = nullptr;
    ConfigManager *config_manager = nullptr;

private:
    void _init_ui();
    void _show_widget(QWidget *widget);

    QVBoxLayout *layout_ = nullptr;
};
