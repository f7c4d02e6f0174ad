#include "network_error.h"

#include "network_port.h"

namespace {

// HOST:PORT, with an IPv6 address in brackets so that its colons do not run into the port's.
QString endpoint(const QString &host, quint16 port)
{
    // Host "::1" with port 3000 gives "[::1]:3000"; a name or an IPv4 address has no colon and
    // stays bare.
    const QString shown = host.contains(QLatin1Char(':')) ? QLatin1Char('[') + host + QLatin1Char(']') : host;
    return shown + QLatin1Char(':') + QString::number(port);
}

} // namespace

NetworkError::NetworkError(NetworkFailure failure, const QString &host, quint16 port, const QString &detail)
    : SerialError(describe(failure, host, port, detail)), failure_(failure), host_(host), port_(port), detail_(detail)
{}

QString NetworkError::describe(NetworkFailure failure, const QString &host, quint16 port, const QString &detail)
{
    switch (failure) {
    case NetworkFailure::Refused:
        return QStringLiteral("connection refused (is ser2net running there?)");
    case NetworkFailure::Timeout:
        return QStringLiteral("no connection within %1 s").arg(NetworkPort::CONNECT_TIMEOUT_MS / 1000);
    case NetworkFailure::Unresolved:
        return QStringLiteral("cannot resolve %1").arg(host);
    case NetworkFailure::Unreachable:
        return QStringLiteral("cannot connect to %1: %2").arg(endpoint(host, port), detail);
    case NetworkFailure::PortInUse:
        return QStringLiteral("another client is using this ser2net port");
    case NetworkFailure::DeviceOpenFailure:
        return QStringLiteral("ser2net cannot open its device: %1").arg(detail);
    case NetworkFailure::LineSettings:
        return detail;
    case NetworkFailure::Lost:
        break;
    }
    return QStringLiteral("lost the connection to %1").arg(endpoint(host, port));
}
