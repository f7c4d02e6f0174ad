#pragma once

#include <QColor>
#include <QWidget>

class QCheckBox;
class QPushButton;
class QTextEdit;

// Console of the configuration traffic: sent texts teal, received blue, events grey.
// Records only while enable_logging is ticked.
class DebugTab : public QWidget
{
    Q_OBJECT
public:
    explicit DebugTab(QWidget *parent = nullptr);

    void append_tx(const QString &text);
    void append_rx(const QString &text);
    // A line of the configuration client's trace: "tx" is sent, any other direction received.
    void append_trace(const QString &direction, const QString &text);
    void append_info(const QString &text);

    QTextEdit *console = nullptr;
    QCheckBox *enable_logging = nullptr;
    QPushButton *clear_btn = nullptr;

private:
    void _init_ui();
    void _clear_console();
    void _append_traffic(const QString &text, const QColor &colour);
    void _append(const QString &text, const QColor &colour);
};
