#include "open_failure.h"

#include <QCoreApplication>

#include <cerrno>

#include "system_error.h"

namespace {

struct KnownError
{
    int error_number;
    OpenFailure cause;
};

// open() of a tty: EACCES for a node the user may not open, EBUSY for a port another program holds
// with TIOCEXCL, ENOENT for a node that went with its device.
constexpr KnownError KNOWN_ERRORS[] = {
    {EACCES, OpenFailure::Permission},
    {EBUSY, OpenFailure::Busy},
    {ENOENT, OpenFailure::Gone},
};

// Qt's own text when another program holds the port's lock file under /run/lock; untranslated
// unless Qt's translations are loaded. Named through constants, so that lupdate leaves it to
// Qt's catalogue (qtserialport) instead of this program's.
const char *const QT_SERIAL_PORT_CONTEXT = "QSerialPort";
const char *const LOCK_ERROR = "Permission error while locking the device";

} // namespace

OpenFailure classify_open_failure(const QString &error_text)
{
    if (error_text == QCoreApplication::translate(QT_SERIAL_PORT_CONTEXT, LOCK_ERROR))
        return OpenFailure::Locked;
    for (const KnownError &known : KNOWN_ERRORS) {
        if (error_text == system_error_text(known.error_number))
            return known.cause;
    }
    return OpenFailure::Other;
}
