#include "window_parts.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QTextEdit>
#include <QTimer>

#include "config_tab.h"
#include "debug_tab.h"
#include "devices/station_zelvo.h"
#include "hardware_test_tab.h"
#include "main_window.h"
#include "ota_tab.h"
#include "port_combo.h"
#include "test_progress_dialog.h"
#include "widgets/progress_button.h"
#include "widgets/wrapping_label.h"

namespace {

// The object of this name beneath `scope`, which must be there: a window without it is built
// wrongly, and a test that went on would only fail later and less clearly.
template<typename T>
T *named(const QObject *scope, const char *name)
{
    T *found = scope->findChild<T *>(QLatin1String(name));
    if (!found) {
        const QString where =
            scope->objectName().isEmpty() ? QString::fromLatin1(scope->metaObject()->className()) : scope->objectName();
        qFatal("%s has no %s named %s", qPrintable(where), T::staticMetaObject.className(), name);
    }
    return found;
}

// The same beneath a scope that may be missing; none then.
template<typename T>
T *named_if(const QObject *scope, const char *name)
{
    return scope ? named<T>(scope, name) : nullptr;
}

} // namespace

QTabWidget *WindowParts::tabs() const
{
    return named<QTabWidget>(&window_, "tabs");
}

PortCombo *WindowParts::port_combo() const
{
    return named<PortCombo>(&window_, "port_combo");
}

QPushButton *WindowParts::refresh_btn() const
{
    return named<QPushButton>(&window_, "refresh_btn");
}

QPushButton *WindowParts::other_port_btn() const
{
    return named<QPushButton>(&window_, "other_port_btn");
}

QPushButton *WindowParts::connect_btn() const
{
    return named<QPushButton>(&window_, "connect_btn");
}

WrappingLabel *WindowParts::connection_status_label() const
{
    return named<WrappingLabel>(&window_, "connection_status_label");
}

QTimer *WindowParts::ping_timer() const
{
    return named<QTimer>(&window_, "ping_timer");
}

QStringList WindowParts::tab_texts() const
{
    const QTabWidget *pages = tabs();
    QStringList texts;
    for (int i = 0; i < pages->count(); ++i)
        texts.append(pages->tabText(i));
    return texts;
}

ConfigTab *WindowParts::config_tab() const
{
    return named<ConfigTab>(&window_, "config_tab");
}

OTATab *WindowParts::ota_tab() const
{
    return named<OTATab>(&window_, "ota_tab");
}

DebugTab *WindowParts::debug_tab() const
{
    return named<DebugTab>(&window_, "debug_tab");
}

// Among the tab bar's pages: a removed tab stays a child of the tab widget until it is deleted.
HardwareTestTab *WindowParts::hardware_test_tab() const
{
    const QTabWidget *pages = tabs();
    for (int i = 0; i < pages->count(); ++i) {
        if (pages->widget(i)->objectName() == QLatin1String("hardware_test_tab"))
            return qobject_cast<HardwareTestTab *>(pages->widget(i));
    }
    return nullptr;
}

// The tab's one page at a time; a replaced one waits for its deletion beside it.
QWidget *WindowParts::config_page() const
{
    return config_tab()->current_widget;
}

StationZelvoWidget *WindowParts::form() const
{
    return qobject_cast<StationZelvoWidget *>(config_page());
}

QLabel *WindowParts::file_label() const
{
    return named<QLabel>(ota_tab(), "file_label");
}

QPushButton *WindowParts::select_btn() const
{
    return named<QPushButton>(ota_tab(), "select_btn");
}

QLabel *WindowParts::current_version_label() const
{
    return named<QLabel>(ota_tab(), "current_version_label");
}

QLabel *WindowParts::new_version_label() const
{
    return named<QLabel>(ota_tab(), "new_version_label");
}

QLabel *WindowParts::ota_status_label() const
{
    return named<QLabel>(ota_tab(), "status_label");
}

ProgressButton *WindowParts::upload_btn() const
{
    return named<ProgressButton>(ota_tab(), "upload_btn");
}

QTextEdit *WindowParts::ota_logs() const
{
    return named<QTextEdit>(ota_tab(), "logs");
}

QTextEdit *WindowParts::debug_console() const
{
    return named<QTextEdit>(debug_tab(), "console");
}

QCheckBox *WindowParts::enable_logging() const
{
    return named<QCheckBox>(debug_tab(), "enable_logging");
}

QPushButton *WindowParts::clear_btn() const
{
    return named<QPushButton>(debug_tab(), "clear_btn");
}

QPushButton *WindowParts::walk_btn() const
{
    return named_if<QPushButton>(hardware_test_tab(), "walk_btn");
}

QPushButton *WindowParts::step_btn() const
{
    return named_if<QPushButton>(hardware_test_tab(), "step_btn");
}

QTextEdit *WindowParts::test_log() const
{
    return named_if<QTextEdit>(hardware_test_tab(), "log_text");
}

// A run's dialog stays until the next run replaces it; the replaced one waits for its deletion
// before the new one.
TestProgressDialog *WindowParts::test_dialog() const
{
    const QList<TestProgressDialog *> dialogs =
        window_.findChildren<TestProgressDialog *>(QStringLiteral("test_dialog"), Qt::FindDirectChildrenOnly);
    return dialogs.isEmpty() ? nullptr : dialogs.last();
}

SerialManager &WindowParts::link() const
{
    return window_.serial_manager;
}

bool WindowParts::link_open() const
{
    return window_.serial_manager.is_connected();
}

ConfigManager *WindowParts::config_client() const
{
    return window_.config_manager.get();
}

OTAManager *WindowParts::ota_client() const
{
    return window_.ota_manager.get();
}
