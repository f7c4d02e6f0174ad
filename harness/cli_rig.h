#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <deque>
#include <mutex>

#include "cli_environment.h"
// frame_codes(), which the tool's tests ask of their devices.
#include "link_rig.h"
#include "port_info.h"
#include "simulated_device.h"

// Simulated StationZelvo devices and the command-line tool run in-process on them. The port
// source lists only the simulated ports (never the machine's own), each with a USB serial
// number "ZELVO-SIM-<n>"; the tool's two streams are captured.
class CliRig
{
public:
    explicit CliRig(int devices = 1);
    CliRig(const CliRig &) = delete;
    CliRig &operator=(const CliRig &) = delete;

    SimulatedDevice &device(int index = 0) { return devices_[size_t(index)]; }
    QString port(int index = 0) const { return devices_[size_t(index)].port_path(); }
    // What the port source lists for the device: its path, a description and USB identity.
    static PortInfo port_info(const QString &path, const QString &serial_number);

    // Runs the tool with these arguments; returns its exit status. The streams collect.
    int run(const QStringList &arguments);
    // Replaces what the port source lists (it is asked afresh at every look).
    void set_ports(const QList<PortInfo> &ports);

    QString out() const;
    QString err() const;
    QStringList err_lines() const;
    // Standard output as one JSON document; an empty object when it is not one.
    QJsonObject json() const;
    // How many requests all devices received together (0: nothing was sent).
    int requests_seen() const;

    CliEnvironment environment;

private:
    std::deque<SimulatedDevice> devices_;
    mutable std::mutex mutex_;
    QByteArray out_;
    QByteArray err_;
    QList<PortInfo> ports_;
};

// A whole configuration dump as a station sends it, with its items separated by `separator` and
// the password's Base64 as given, cut after the first `keep` characters when keep >= 0; the
// answer's line end follows. Its settings: MQTT over TCP, static 10.1.2.3, port 4000.
QByteArray dump_with(const QString &separator, const QString &password_base64, int keep = -1);
