#pragma once

#include <QComboBox>
#include <QList>

#include "port_info.h"

// The toolbar's port list: the ports the system lists, each with what the system knows of it as
// its tool tip, then the ports the user named (Other port…) with what each is; or the single entry
// "No device found", which names no port.
class PortCombo : public QComboBox
{
    Q_OBJECT
public:
    explicit PortCombo(QWidget *parent = nullptr);

    // Replaces the system's entries, in the order given, the named ports after them; the first
    // becomes current.
    void show_ports(const QList<PortInfo> &ports);
    // A port the user named joins the list until the program ends and becomes current; one
    // already listed is only selected.
    void add_named_port(const QString &name, const QString &tooltip);
    // Whether the user named this port (add_named_port).
    bool is_named(const QString &name) const;
    // The current entry's port name; empty for "No device found" and for an empty list.
    QString current_port() const;
    // The index of the entry of that port name, or -1. An entry shows its name as visible text
    // (terminal_text), which need not be the name itself.
    int find_port(const QString &name) const;
    // What the last fill knew of the port of that name (its USB serial number among it); the name
    // alone for an entry made otherwise.
    PortInfo port_info(const QString &name) const;

    static QString no_device_found();

private:
    // The closed list shows the current entry's details too, not only its open popup.
    void _show_current_tooltip();
    // An entry for a port: its name shown as visible text, the name itself as the entry's data.
    void _add_port(const QString &name, const QString &tooltip);

    struct Named
    {
        QString name;
        QString tooltip;
    };

    QList<PortInfo> ports_;
    // In the order they were named; kept across fills, never written anywhere.
    QList<Named> named_;
};
