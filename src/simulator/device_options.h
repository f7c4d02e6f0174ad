#pragma once

#include <QStringList>
#include <functional>
#include <optional>

#include "request.h"

class QCommandLineParser;
class SimulatedDevice;

// What a simulated StationZelvo is asked to be on a command line: another device type or
// version, and the misbehaviour a trainer wants to show (silence, late answers, junk, a hang-up,
// a masked password, a refused setting, settings lost at an update). Every program that runs the
// simulated device takes the same options through this class.
class DeviceOptions
{
public:
    // Adds the options to a parser; call before it parses.
    static void add_to(QCommandLineParser &parser);
    // Takes the values from a parser that has parsed. On a value that does not fit, returns false
    // and says why in `error`, naming the option.
    bool read(const QCommandLineParser &parser, QString *error);
    // Puts them on a device that has not started yet. The device's hook is replaced; on_request,
    // when given, sees every request first, on the device's thread.
    void apply(SimulatedDevice &device, std::function<void(const Request &)> on_request = {}) const;

    // None: the device's own.
    std::optional<QString> device_type;
    std::optional<QString> version;
    bool dump_password_masked = false;
    bool silent = false;
    bool garbage = false;
    // 0: off.
    int drop_every = 0;
    int delay_ms = 0;
    int hang_up_after = 0;
    QStringList refused;
    bool reset_on_update = false;
};
