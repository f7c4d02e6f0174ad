#pragma once

#include <QComboBox>
#include <QList>

#include "port_info.h"

// The toolbar's port list: the ports the system lists, each with what the system knows of it as
// its tool tip, or the single entry "No device found", which names no port.
class PortCombo : public QComboBox
{
    Q_OBJECT
public:
    explicit PortCombo(QWidget *parent = nullptr);

    // Replaces the entries, in the order given; the first becomes current.
    void show_ports(const QList<PortInfo> &ports);
    // The current entry's port name; empty for "No device found" and for an empty list.
    QString current_port() const;
    // What the last fill knew of the port of that name (its USB serial number among it); the name
    // alone for an entry made otherwise.
    PortInfo port_info(const QString &name) const;

    static QString no_device_found();

private:
    // The closed list shows the current entry's details too, not only its open popup.
    void _show_current_tooltip();

    QList<PortInfo> ports_;
};
