#pragma once

#include <QString>

// Why a port would not open, decided here once; the window's status bar and zelvo-cli each say
// what to do about it in words of their own.
enum class OpenFailure {
    Permission, // the user may not open the device node (not in the dialout group)
    Busy,       // another program holds the port exclusively (ModemManager, a terminal program)
    Locked,     // another program holds the port's lock file (a second Setup Zelvo or zelvo-cli)
    Gone,       // no such port (the device was unplugged, or the name is wrong)
    Other,
};

// The cause behind the access layer's error text (SerialManager::connect_error). Qt reports a
// refused permission, an exclusive holder and a held lock file with one error code
// (PermissionError), so only the text tells them apart; it is the system's text for the error
// number, or Qt's own for the lock file.
OpenFailure classify_open_failure(const QString &error_text);
