#include "debug_tab.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QTextCursor>
#include <QTextEdit>
#include <QVBoxLayout>

#include "log_save_as.h"
#include "widgets/scroll_page.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace {
const QColor TX_COLOUR(QStringLiteral("#4EC9B0"));
const QColor RX_COLOUR(QStringLiteral("#569CD6"));
const QColor INFO_COLOUR(QStringLiteral("#808080"));

const QString CONSOLE_STYLE = QStringLiteral("QTextEdit { background-color: #1e1e1e; color: #d4d4d4; "
                                             "font-family: 'Courier New', monospace; font-size: 11pt; }");
} // namespace

DebugTab::DebugTab(QWidget *parent) : QWidget(parent)
{
    _init_ui();
}

void DebugTab::_init_ui()
{
    auto *layout = scrolling_layout(this);

    console = new QTextEdit(this);
    console->setObjectName(QStringLiteral("console"));
    //: The console's name for screen readers
    console->setAccessibleName(tr("Debug console"));
    console->setReadOnly(true);
    // Nobody can undo in a read-only console, yet every entry would be kept on its undo stack.
    console->setUndoRedoEnabled(false);
    console->setStyleSheet(CONSOLE_STYLE);
    new LogSaveAs(console, QStringLiteral("setup-zelvo-debug.txt"));
    layout->addWidget(console, 1);

    auto *row = new QHBoxLayout();
    layout->addLayout(row);

    enable_logging = new QCheckBox(tr("Enable Debug Logging"), this);
    enable_logging->setObjectName(QStringLiteral("enable_logging"));
    enable_logging->setChecked(false);
    row->addWidget(enable_logging);
    row->addStretch();

    //: Clears the console: keep the leading emoji and its space
    clear_btn = new QPushButton(tr("🗑️ Clear"), this);
    clear_btn->setObjectName(QStringLiteral("clear_btn"));
    clear_btn->setAccessibleName(tr("Clear console"));
    row->addWidget(clear_btn);
    connect(clear_btn, &QPushButton::clicked, this, &DebugTab::_clear_console);
}

void DebugTab::append_tx(const QString &text)
{
    _append_traffic(text, TX_COLOUR);
}

void DebugTab::append_rx(const QString &text)
{
    _append_traffic(text, RX_COLOUR);
}

void DebugTab::append_trace(const QString &direction, const QString &text)
{
    if (direction == QLatin1String("tx"))
        append_tx(text);
    else
        append_rx(text);
}

void DebugTab::_append_traffic(const QString &text, const QColor &colour)
{
    if (!enable_logging->isChecked())
        return;
    // Each ";"-closed protocol item ends its own line.
    _append(QString(text).replace(QLatin1Char(';'), QStringLiteral(";\n")), colour);
}

void DebugTab::append_info(const QString &text)
{
    if (!enable_logging->isChecked())
        return;
    // Event lines keep their ";" intact: they are not protocol items.
    _append(QStringLiteral("--- ") + text + QStringLiteral(" ---\n"), INFO_COLOUR);
}

void DebugTab::_append(const QString &text, const QColor &colour)
{
    // The user may have clicked or selected elsewhere: entries always go at the end.
    console->moveCursor(QTextCursor::End);
    console->setTextColor(colour);
    // Plain text, so a device's "<" or "&" is never taken for markup.
    console->insertPlainText(text);
    console->moveCursor(QTextCursor::End);
}

void DebugTab::_clear_console()
{
    console->clear();
#if defined(__GLIBC__)
    // A long console is many small blocks spread over the heap; glibc keeps their pages once they are
    // freed, so without this the resident size stays where the full console had it.
    malloc_trim(0);
#endif
}
