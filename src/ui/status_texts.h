#pragma once

#include <QString>
#include <QStringList>

#include "open_failure.h"

// What the window's status bar says, in the user's words: the connection's state, and after a
// failed connect why it failed and what to do about it.
namespace status_texts {

QString disconnected();
// `version` may be empty when the device did not give one.
QString connected(const QString &port, const QString &device_type, const QString &version);
// A successful save that left settings unchanged on the device: `connected_text` (what
// connected() said) with the labels of those settings, translated, in save order.
QString saved_leaving_unchanged(const QString &connected_text, const QStringList &labels);
// A failed open: what to do about its cause (SerialManager::connect_failure), or the system's
// reason (connect_error) for a cause it has no words for.
QString open_failed(const QString &port, OpenFailure cause, const QString &error_text);
// The same for a caller that holds only the reason: its cause as the core reads it.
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
