/*
 * Builds the --json output in two layers: device_entry() turns one device's result into an object,
 * and document() wraps an array of such objects with the run's own command, status and error, as
 * compact JSON without line breaks.
 */
#include "json_report.h"

#include <QJsonDocument>

namespace json_report {

namespace {

QJsonValue text_or_null(const QString &text)
{
    return text.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(text);
}

} // namespace

QJsonObject device_entry(const QString &port, const DeviceResult &result, double seconds)
{
    QJsonObject device;
    device.insert(QStringLiteral("port"), port);
    device.insert(QStringLiteral("ok"), result.ok());
    device.insert(QStringLiteral("status"), result.status);
    device.insert(QStringLiteral("error"), text_or_null(result.error));
    device.insert(QStringLiteral("seconds"), seconds);
    device.insert(QStringLiteral("data"), result.data);
    return device;
}

QByteArray document(const QString &command, int status, const QString &error, const QJsonArray &devices,
                    const QJsonObject &more)
{
    // Starts from the extra members so that the run's own, inserted after them, win: a "status" in
    // `more` would be replaced by the exit status.
    QJsonObject root = more;
    // A command line that names no known command has none.
    root.insert(QStringLiteral("command"), text_or_null(command));
    root.insert(QStringLiteral("ok"), status == exit_status::OK);
    root.insert(QStringLiteral("status"), status);
    root.insert(QStringLiteral("error"), text_or_null(error));
    root.insert(QStringLiteral("devices"), devices);
    return QJsonDocument(root).toJson(QJsonDocument::Compact);
}

} // namespace json_report
