#pragma once

#include <QString>
#include <QStringList>
#include <chrono>
#include <optional>

#include "device_options.h"

// The command line of zelvo-sim: how many boards it serves, when they come and go, where their
// udev-style links are kept, and what each simulated device is like (DeviceOptions).
struct SimCommandLine
{
    using Duration = std::chrono::steady_clock::duration;

    // A run that plugs more boards is a typo, not a line: each board is a pseudo-terminal.
    static constexpr int MAX_BOARDS = 64;
    // Longest --plug-every or --unplug-after, a day: far beyond any line, well inside the clock.
    static constexpr double MAX_SECONDS = 86400;

    bool help = false;
    QString help_text;

    DeviceOptions device;
    int diag_ms = 300;
    // A real board is away about this long after a reboot or an install, and the demo's stations
    // too; so an example that flashes with --wait sees its board come back.
    static constexpr int DEFAULT_REBOOT_SILENCE_MS = 3000;
    // After a reboot or APPLY; -1: silent for good.
    int reboot_silence_ms = DEFAULT_REBOOT_SILENCE_MS;
    bool log = false;
    int count = 1;
    // Empty: no links.
    QString by_id_dir;
    // None: every board at the start, and each stays until the end.
    std::optional<Duration> plug_every;
    std::optional<Duration> unplug_after;

    // Reads the arguments (the program's name first). Returns what is wrong with them as one
    // line that names the option as it was typed, or the empty text.
    QString read(const QStringList &arguments);
};
