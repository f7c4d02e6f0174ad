#pragma once

#include <QList>
#include <QString>
#include <QtGlobal>
#include <functional>
#include <optional>

// What the system knows of one serial port. `name` is what the port list shows and what
// SerialManager::connect takes: a system name such as ttyACM0, or a full device path.
struct PortInfo
{
    QString name;
    QString description;
    QString manufacturer;
    QString serial_number;
    std::optional<quint16> vendor_id;
    std::optional<quint16> product_id;
};

// Where the ports come from. The system's enumeration by default; the demo program adds its
// simulated devices and the command-line tool's tests give simulated ports only, so neither
// writes to the machine's own ports.
using PortSource = std::function<QList<PortInfo>()>;
