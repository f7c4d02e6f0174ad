#pragma once

#include <QString>
#include <QtGlobal>

#include "serial_error.h"

// Why a port on another machine failed. The first three end a connect; the ser2net notices come
// in place of the device's first bytes, at connect or at the first operation after it; a lost
// connection can meet any operation of an open port.
enum class NetworkFailure {
    Refused,           // nothing listens at HOST:PORT
    Timeout,           // no connection within the time limit, name resolution included
    Unresolved,        // HOST is not a name the resolver knows
    Unreachable,       // any other refusal of the connect (no route to the host, ...)
    PortInUse,         // ser2net serves another client on this port
    DeviceOpenFailure, // ser2net cannot open the serial device behind the port
    LineSettings,      // RFC 2217: the server confirmed other line settings than were asked for
    Lost,              // the connection was closed or broke after it was made
};

// A link failure of a network port. It is a SerialError, so the protocol clients, which catch
// those, handle it like a serial port's; a caller that words it for the user asks failure().
class NetworkError : public SerialError
{
public:
    // `detail` is ser2net's own line for its notices, the setting and both values for
    // LineSettings, the system's error text otherwise (may be empty).
    NetworkError(NetworkFailure failure, const QString &host, quint16 port, const QString &detail = {});

    NetworkFailure failure() const { return failure_; }
    QString host() const { return host_; }
    quint16 port() const { return port_; }
    QString detail() const { return detail_; }

    // What text() holds: a line without the URL, e.g. "connection refused (is ser2net running
    // there?)" or "lost the connection to HOST:PORT".
    static QString describe(NetworkFailure failure, const QString &host, quint16 port, const QString &detail);

private:
    NetworkFailure failure_;
    QString host_;
    quint16 port_;
    QString detail_;
};
