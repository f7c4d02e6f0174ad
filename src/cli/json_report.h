#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>

#include "device_result.h"

// The one JSON document a run prints with --json, parseable whether it succeeded or not:
// {"command", "ok", "status", "error", "devices": [{"port", "ok", "status", "error", "seconds",
// "data"}]}.
namespace json_report {

QJsonObject device_entry(const QString &port, const DeviceResult &result, double seconds);
// `command` or `error` empty gives null. `more` holds members of a command that reports on
// something other than devices (image info's "image"), beside the others.
QByteArray document(const QString &command, int status, const QString &error, const QJsonArray &devices,
                    const QJsonObject &more = {});

} // namespace json_report
