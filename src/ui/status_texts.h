#pragma once

#include <QString>
#include <QStringList>

// What the window's status bar says, in the user's words: the connection's state, and after a
// failed connect why it failed and what to do about it.
namespace status_texts {

// Why a port would not open. Qt reports a refused permission, a port that another program holds
// exclusively and a lock file that another program holds with one error code (PermissionError),
// so only the error's text tells them apart.
enum class OpenFailure { PermissionDenied, InUse, Gone, Other };

// The cause behind the access layer's error text, as SerialManager::connect_error holds it.
OpenFailure classify_open_failure(const QString &error_text);

QString disconnected();
// `version` may be empty when the device did not give one.
QString connected(const QString &port, const QString &device_type, const QString &version);
// A successful save that left settings unchanged on the device: `connected_text` (what
// connected() said) with the labels of those settings, translated, in save order.
QString saved_leaving_unchanged(const QString &connected_text, const QStringList &labels);
QString open_failed(const QString &port, const QString &error_text);
// `device_type` is the type the device reported, empty when it did not answer.
QString unsupported_device(const QString &port, const QString &device_type);
// The link failed during the connect sequence's own queries.
QString connect_link_failed(const QString &port, const QString &error);
QString uploading();
QString running_test(const QString &test_name);
// The watchdog's ping went unanswered, or (with `error`) the link itself failed.
QString stopped_answering(const QString &error = QString());
QString rebooting();
// After a successful upload the device goes silent while its bootloader installs the image.
QString installing_firmware();

} // namespace status_texts
