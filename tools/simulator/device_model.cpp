/*
 * Simulates a device's replies to parsed text commands and binary frames, keeping time only
 * through the clock value passed in by the caller. Text commands read or change the live settings,
 * while a second copy stands for flash: "save" fills it and the end of a reboot reads it back. A
 * firmware update runs through frames in the order init, chunks, verify, apply, with flags that
 * refuse steps taken too early. Both "reboot" and apply start a period of silence, which is ended
 * lazily by the next call that carries a late enough time.
 */
#include "device_model.h"

#include <QStringList>

#include <algorithm>

#include "device_frames.h"

namespace {

namespace df = device_frames;

constexpr const char *ANSWER_END = "\r\n";
constexpr const char *PASSWORD_MASK = "****";

// The settings in the order the dump lists them.
const QStringList SETTING_KEYS = {"mode", "transport", "dhcp",        "ip",        "gateway",  "netmask",
                                  "port", "broker",    "mqtt_client", "mqtt_user", "mqtt_pass"};

QMap<QString, QString> default_settings()
{
    return {{"mode", "MOAS"},
            {"transport", "USB"},
            {"dhcp", "on"},
            {"ip", "192.168.1.100"},
            {"gateway", "192.168.1.1"},
            {"netmask", "255.255.255.0"},
            {"port", "28050"},
            {"broker", "192.168.1.50:1883"},
            {"mqtt_client", "antenna_box"},
            {"mqtt_user", "user"},
            {"mqtt_pass", "secret"}};
}

// Matching is case-sensitive, so "usb" is refused for transport. Keys without a rule here accept
// every value, the empty one included.
bool valid_setting(const QString &key, const QString &value)
{
    if (key == "mode")
        return value == "MOAS" || value == "MQTT";
    if (key == "transport")
        return value == "USB" || value == "TCP";
    if (key == "dhcp")
        return value == "on" || value == "off";
    return true;
}

Reply say(const QString &text, int delay_ms = 0)
{
    return reply::bytes(text.toUtf8() + ANSWER_END, delay_ms);
}

Reply respond(quint8 code, const QByteArray &payload = {})
{
    return reply::bytes(df::frame(code, payload));
}

// The bootloader's reading of an image's metadata header: magic "TMWF", then the version word
// (patch, minor, major, one unused byte), in a header of 16 bytes. Empty without one.
constexpr quint32 HEADER_MAGIC = 0x46574D54;
constexpr int HEADER_SIZE = 16;
constexpr int HEADER_VERSION_AT = 4;

// Bytes 4 to 7 holding 3, 2, 1, 0 read as the little-endian word 0x00010203 and give "1.2.3".
QString header_version(const QByteArray &image)
{
    if (image.size() < HEADER_SIZE || df::le32(image, 0) != HEADER_MAGIC)
        return {};
    const quint32 word = df::le32(image, HEADER_VERSION_AT);
    return QString("%1.%2.%3").arg((word >> 16) & 0xFF).arg((word >> 8) & 0xFF).arg(word & 0xFF);
}

} // namespace

DeviceModel::DeviceModel() : settings(default_settings()), saved(default_settings()) {}

// Writes the live settings without validation and leaves the saved copy alone, so the end of a
// reboot drops such a value unless "save" came first. The device type and version sit outside the
// settings and are not restored from flash.
void DeviceModel::set_config(const QString &key, const QString &value)
{
    if (key == "device")
        device_type = value;
    else if (key == "version")
        version = value;
    else
        settings[key] = value;
}

QString DeviceModel::config(const QString &key, Clock::time_point now)
{
    // A silence that has run out must be ended first, or the caller would read settings and a
    // version from before the reboot.
    settle_reboot(now);
    if (key == "device")
        return device_type;
    if (key == "version")
        return version;
    return settings.value(key);
}

Reply DeviceModel::answer(const Request &request, Clock::time_point now)
{
    settle_reboot(now);
    if (silent)
        return reply::silence();
    switch (request.kind) {
    case Request::Text:
        return answer_text(request.command, now);
    case Request::Frame:
        return answer_frame(request, now);
    case Request::Garbage:
        break;
    }
    return reply::silence();
}

// A reboot's silence ends with the settings the device finds in flash.
void DeviceModel::settle_reboot(Clock::time_point now)
{
    // Nothing runs when the silence expires; the change of state waits for the next call with a
    // time at or past the limit. A plain reboot also abandons an update in progress, so chunks are
    // refused until a new init. An image without a readable header leaves the old version in
    // place.
    if (silent && !silent_forever && now >= silent_until) {
        silent = false;
        settings = saved;
        // The bootloader has installed the image: the device now runs its version.
        if (!fw_pending_version.isEmpty())
            version = fw_pending_version;
        fw_pending_version.clear();
        fw_started = false;
        fw_verified = false;
    }
}

void DeviceModel::begin_reboot(Clock::time_point now)
{
    silent = true;
    // A negative duration means the device never comes back. Zero ends the silence at the next
    // call, even one with the same time.
    silent_forever = reboot_silence_ms < 0;
    silent_until = now + std::chrono::milliseconds(std::max(0, reboot_silence_ms));
}

QString DeviceModel::setting_value(const QString &key) const
{
    if (key != "mqtt_pass")
        return settings.value(key);
    // The password is held decoded and encoded only for output, so "abc" is listed as "YWJj", the
    // same form that set_setting accepts.
    return dump_masked ? QString(PASSWORD_MASK) : QString::fromLatin1(settings.value(key).toUtf8().toBase64());
}

QString DeviceModel::dump() const
{
    QString text = QString("version=%1;device=%2;").arg(version, device_type);
    for (const QString &key : SETTING_KEYS)
        text += key + "=" + setting_value(key) + ";";
    return text + "config_end;";
}

Reply DeviceModel::answer_text(const QString &command, Clock::time_point now)
{
    if (command == "device?")
        return say("device=" + device_type + ";");
    if (command == "version?")
        return say("version=" + version + ";");
    if (command == "ping?")
        return say("pong;");
    if (command == "config?")
        return say(dump());
    if (command == "save") {
        saved = settings;
        return say("saved;");
    }
    if (command == "reset") {
        // Only the live settings return to defaults; without a following "save", a reboot brings
        // the stored ones back.
        settings = default_settings();
        return say("reset;");
    }
    if (command == "reboot") {
        // The acknowledgement still goes out, because answer() tests for silence before it
        // dispatches a command.
        begin_reboot(now);
        return say("rebooting;");
    }
    // The fixed queries have to be matched earlier: "device", "version", "ping" and "config" are
    // not in SETTING_KEYS and would end in an error here.
    if (command.endsWith('?')) {
        const QString key = command.chopped(1);
        if (SETTING_KEYS.contains(key))
            return say(key + "=" + setting_value(key) + ";");
        return say("error;");
    }
    const int eq = int(command.indexOf('='));
    if (eq < 0)
        return say("error;");
    const QString key = command.left(eq);
    const QString value = command.mid(eq + 1);
    if (key == "diag") {
        if (value != "walk" && value != "step")
            return say("error;");
        return reply::then(say("running;"), say("ok;", diag_ms));
    }
    return set_setting(key, value);
}

Reply DeviceModel::set_setting(const QString &key, const QString &value)
{
    if (!SETTING_KEYS.contains(key) || !valid_setting(key, value))
        return say("error;");
    if (key == "mqtt_pass") {
        // Strict decoding makes malformed Base64 an error; Qt's default would skip the invalid
        // characters and store something else.
        const auto decoded = QByteArray::fromBase64Encoding(value.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded)
            return say("error;");
        settings[key] = QString::fromUtf8(*decoded);
    } else {
        settings[key] = value;
    }
    return say("ok;");
}

Reply DeviceModel::answer_frame(const Request &request, Clock::time_point now)
{
    if (!request.check_ok)
        return respond(df::RESP_ERROR);
    const QByteArray &p = request.payload;
    switch (request.cmd) {
    case df::CMD_INIT:
        if (p.size() != df::INIT_PAYLOAD_SIZE)
            return respond(df::RESP_ERROR);
        fw_started = true;
        fw_size = df::le32(p, 0);
        fw_crc = df::le32(p, 4);
        fw_image.clear(); // the erase
        fw_verified = false;
        return respond(df::RESP_OK);
    case df::CMD_CHUNK:
        return take_chunk(p);
    case df::CMD_VERIFY:
        // All three conditions are needed: an init was seen, the image has exactly the announced
        // length, and its checksum matches. A failed check also withdraws an earlier success.
        fw_verified = fw_started && quint32(fw_image.size()) == fw_size && df::image_crc32(fw_image) == fw_crc;
        return respond(fw_verified ? df::RESP_OK : df::RESP_ERROR);
    case df::CMD_APPLY:
        if (!fw_verified)
            return respond(df::RESP_ERROR);
        fw_applied = true;
        // The version is only noted here and takes effect in settle_reboot, once the silence is
        // over.
        fw_pending_version = header_version(fw_image);
        begin_reboot(now);
        return reply::silence();
    default:
        return respond(df::RESP_ERROR);
    }
}

Reply DeviceModel::take_chunk(const QByteArray &p)
{
    if (!fw_started || p.size() < df::CHUNK_PREFIX_SIZE)
        return respond(df::RESP_ERROR);
    const quint32 offset = df::le32(p, 0);
    const quint16 n = df::le16(p, 4);
    // The length field must match the bytes actually sent, and the chunk must end within the
    // announced size. The sum is taken in 64 bits because offset 0xFFFFFFFF plus 1 would wrap to 0
    // in 32 bits and pass.
    if (p.size() != df::CHUNK_PREFIX_SIZE + n || quint64(offset) + n > fw_size)
        return respond(df::RESP_ERROR);
    // The image only grows, so resending an earlier chunk overwrites its bytes without cutting off
    // later ones.
    if (quint64(fw_image.size()) < quint64(offset) + n)
        fw_image.resize(int(offset + n));
    std::copy(p.constBegin() + df::CHUNK_PREFIX_SIZE, p.constEnd(), fw_image.begin() + offset);
    // Changed content needs a new verify before apply is accepted.
    fw_verified = false;
    // Progress follows the furthest byte reached: 384 of 1000 bytes gives 38. An announced size of
    // zero reports 100 and avoids dividing by zero.
    const quint64 percent = fw_size == 0 ? 100 : quint64(fw_image.size()) * 100 / fw_size;
    return respond(df::RESP_PROGRESS, QByteArray(1, char(quint8(percent))));
}
