#pragma once

#include <QWidget>

class QLabel;

// Placeholder of the Configuration tab while no supported device is connected.
class NoDeviceWidget : public QWidget
{
    Q_OBJECT
public:
    explicit NoDeviceWidget(const QString &text = default_message(), QWidget *parent = nullptr);

    // What the placeholder says while no device is connected.
    static QString default_message();

    void set_message(const QString &text);

    QString message;
    QLabel *message_label = nullptr;

private:
    void _init_ui();
};
