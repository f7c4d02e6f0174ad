#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <optional>

#include "network_error.h"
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
// A port URL that would not open, or that ser2net turned away at connect (SerialManager::
// network_failure): what happened and what to do, in zelvo-cli's words where it has them.
QString network_failed(const QString &url, const NetworkError &error);
// `device_type` is the type the device reported, empty when it did not answer.
QString unsupported_device(const QString &port, const QString &device_type);
// The link failed during the connect sequence's own queries.
QString connect_link_failed(const QString &port, const QString &error);
QString uploading();
// An upload under way: how much of the image is out, in KiB, and once the rate is known the time
// the rest takes.
QString uploading(qint64 sent_kib, qint64 total_kib, std::optional<qint64> seconds_left);
// A time in the user's words: "28 s", "3 min 10 s", "2 h 5 min".
QString duration(qint64 seconds);
QString running_test(const QString &test_name);
// The watchdog's ping went unanswered, or (with `error`) the link itself failed.
QString stopped_answering(const QString &error = QString());
QString rebooting();
// After a successful upload the device goes silent while its bootloader installs the image.
QString installing_firmware();
// Connect found the port gone while the device installs an image: it may come back on another.
QString gone_after_install(const QString &port);

// The watch for a device that went (see ReconnectWatch): `port` is the name it had.
QString waiting_for(const QString &port);
QString did_not_come_back(const QString &port, int seconds, const QString &reason);
// The watch's reasons: the device's port is not listed, it did not answer the type query, it
// answered with another type (as shown, masked).
QString not_listed();
QString no_type_answer();
QString reports_type(const QString &device_type);

// The proof that an upload took, at the next connect to the device: the running version against
// the one in the image's header.
QString running_as_uploaded(const QString &version);
QString runs_other_version(const QString &running, const QString &uploaded);
// The device was never seen gone after the upload: it did not restart to install the image.
QString did_not_restart(const QString &version);

// Several files, or a folder, dropped on the Firmware Update tab.
QString drop_one_file();

} // namespace status_texts
