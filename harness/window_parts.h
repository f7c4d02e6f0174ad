#pragma once

#include <QStringList>

class ConfigManager;
class ConfigTab;
class DebugTab;
class HardwareTestTab;
class MainWindow;
class OTAManager;
class OTATab;
class PortCombo;
class ProgressButton;
class QCheckBox;
class QLabel;
class QObject;
class QPushButton;
class QTabWidget;
class QTextEdit;
class QTimer;
class QWidget;
class SerialManager;
class StationZelvoWidget;
class TestProgressDialog;
class WrappingLabel;

// A window's widgets found the way a user finds them, by what they are called: each accessor is
// named after the object name it looks up (connect_btn, port_combo, upload_btn, ...), looked up
// afresh at every call, so a test sees what the window shows now. A widget that a window always
// has and that is missing ends the test program with its name. Where an object name is one of
// several (the Firmware Update tab's and the test dialog's status_label), the accessor carries
// the tab's name too. Tests ask for widgets here instead of reaching into the window's fields.
class WindowParts
{
public:
    // Keeps the window only; it is looked at once it is built.
    explicit WindowParts(MainWindow &window) : window_(window) {}

    // The frame and its toolbar.
    QTabWidget *tabs() const;
    PortCombo *port_combo() const;
    QPushButton *refresh_btn() const;
    QPushButton *other_port_btn() const;
    QPushButton *connect_btn() const;
    WrappingLabel *connection_status_label() const;
    QTimer *ping_timer() const;
    // The tab bar's texts, in order.
    QStringList tab_texts() const;

    // The tabs; the Hardware Test tab only while the tab bar shows one.
    ConfigTab *config_tab() const;
    OTATab *ota_tab() const;
    DebugTab *debug_tab() const;
    HardwareTestTab *hardware_test_tab() const;

    // What the Configuration tab shows: the placeholder or the device's form.
    QWidget *config_page() const;
    // The station form, if the Configuration tab shows one.
    StationZelvoWidget *form() const;

    // The Firmware Update tab's widgets.
    QLabel *file_label() const;
    QPushButton *select_btn() const;
    QLabel *current_version_label() const;
    QLabel *new_version_label() const;
    QLabel *ota_status_label() const;
    ProgressButton *upload_btn() const;
    QTextEdit *ota_logs() const;

    // The Debug tab's widgets.
    QTextEdit *debug_console() const;
    QCheckBox *enable_logging() const;
    QPushButton *clear_btn() const;

    // The Hardware Test tab's widgets; none without the tab.
    QPushButton *walk_btn() const;
    QPushButton *step_btn() const;
    QTextEdit *test_log() const;

    // The latest hardware test's progress dialog; none before the first run.
    TestProgressDialog *test_dialog() const;

    // What is no widget, and so has no name to find it by: the link and its clients.
    SerialManager &link() const;
    bool link_open() const;
    ConfigManager *config_client() const;
    OTAManager *ota_client() const;

private:
    MainWindow &window_;
};
