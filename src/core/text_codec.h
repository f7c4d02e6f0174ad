#pragma once

#include <QByteArray>
#include <QLatin1String>
#include <QMap>
#include <QString>
#include <optional>

#include "device_text.h"
#include "device_vocabulary.h"

// Key text to value text, as the configuration dump gives it.
using ConfigMap = QMap<QString, QString>;

// The text rules of the configuration protocol, free of any port: decoding of what the device
// sends, the dump and query rules, the password's encodings and the trace's mask.
namespace text_codec {

// The dump's and the setter's key of the MQTT password.
constexpr QLatin1String PASSWORD_KEY = device_vocabulary::PASSWORD_KEY;
// What the trace shows in place of a password value.
constexpr QLatin1String PASSWORD_MASK("****");

// UTF-8 with invalid and truncated sequences dropped (not replaced).
QString decode_utf8_lenient(const QByteArray &bytes);
// Strict UTF-8: none when any sequence is invalid.
std::optional<QString> decode_utf8_strict(const QByteArray &bytes);
// A received burst as the client returns it: decoded leniently, surrounding whitespace removed.
QString decode_answer(const QByteArray &bytes);

// Lenient Base64 of the dump's password; none when the value is not decodable.
std::optional<QByteArray> decode_base64_lenient(const QString &value);
// The dump's password rule: the decoded UTF-8 text, or the value as received.
QString decode_password(const QString &value);

// The value after every "mqtt_pass=" of one whole text becomes "****" (sent frames; received
// texts go through a PasswordMasker, which follows the stream).
QString mask_password(const QString &text);

// The query rule: the value of a "{key}=...;" answer up to its first ";", or the empty text.
QString query_value(const QString &key, const QString &answer);
// The same, each character keeping where it was read.
DeviceText query_value(const QString &key, const DeviceText &answer);

// How a dump's keys are read: as received (the window's rule: a key with a space or a line
// break before it is not the key the form looks for), or trimmed (zelvo-cli's, for a device
// that separates its items with "; " or ";\r\n").
enum class DumpKeys { AsReceived, Trimmed };

// Parses the dump text (already stripped) into a map: items closed by ";", split at their first
// "=", the unclosed last one dropped, "config_end" ends it, a key that occurs twice keeps its
// later value, the password decoded.
ConfigMap parse_config_dump(const QString &text, DumpKeys keys = DumpKeys::AsReceived);

// One item of the dump, each character keeping where it was read; the password's value is the
// decoded password, all of it secret (a value that does not decode stays as read).
struct DumpItem
{
    DeviceText key;
    DeviceText value;
};
// By key text, as parse_config_dump() reads them.
using DumpItems = QMap<QString, DumpItem>;
DumpItems parse_dump_items(const DeviceText &text, DumpKeys keys = DumpKeys::AsReceived);
// Key text to value text.
ConfigMap values_of(const DumpItems &items);

// Whether a value can travel inside one frame (no ";", carriage return or line feed).
bool is_frameable(const QString &value);

} // namespace text_codec
