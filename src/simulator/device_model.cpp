/*
 * Plays the device's side of the conversation as plain state, with no thread or timer of its own.
 * answer() first lets an expired reboot end, stays silent while one lasts, and then passes text
 * commands to answer_text() and binary frames to answer_frame(). Text commands work on two copies
 * of the settings: the ones in use, and the flash copy that a save overwrites and a reboot loads.
 * A firmware transfer runs INIT, chunks, VERIFY, APPLY, and an accepted APPLY starts a reboot too.
 * Time comes in as `now`, so a reboot ends at the first answer() or config() call past its
 * deadline.
 */
#include "device_model.h"

#include <QStringList>

#include <algorithm>

#include "device_frames.h"
#include "device_words.h"

namespace {

namespace df = device_frames;
namespace words = device_vocabulary;

constexpr const char *ANSWER_END = "\r\n";
constexpr const char *PASSWORD_MASK = "****";
// The firmware's answer to anything it does not take; the host reads any answer but the one that
// means done as a refusal, so its vocabulary has no word for it.
constexpr const char *ERROR_ANSWER = "error;";

// The settings in the order the dump lists them.
const QStringList SETTING_KEYS = {words::MODE_KEY,        words::TRANSPORT_KEY, words::DHCP_KEY,    words::IP_KEY,
                                  words::GATEWAY_KEY,     words::NETMASK_KEY,   words::PORT_KEY,    words::BROKER_KEY,
                                  words::MQTT_CLIENT_KEY, words::MQTT_USER_KEY, words::PASSWORD_KEY};
// The diagnostic scenarios the firmware knows.
const QStringList DIAG_SCENARIOS = {words::WALK, words::STEP};
constexpr int DEFAULT_DIAG_MS = 300;

// The metadata header a firmware build puts at the start of its image: the magic in file order,
// then the version word's patch, minor and major bytes.
const QByteArray IMAGE_MAGIC("\x54\x4D\x57\x46", 4);
// An image shorter than this names no version, although the last byte read from it is at offset 6.
constexpr int IMAGE_HEADER_SIZE = 16;
constexpr int IMAGE_PATCH_AT = 4;
constexpr int IMAGE_MINOR_AT = 5;
constexpr int IMAGE_MAJOR_AT = 6;

QMap<QString, QString> default_settings()
{
    return {{words::MODE_KEY, words::MODE_MOAS},
            {words::TRANSPORT_KEY, words::TRANSPORT_USB},
            {words::DHCP_KEY, words::DHCP_ON},
            {words::IP_KEY, "192.168.1.100"},
            {words::GATEWAY_KEY, "192.168.1.1"},
            {words::NETMASK_KEY, "255.255.255.0"},
            {words::PORT_KEY, "28050"},
            {words::BROKER_KEY, "192.168.1.50:1883"},
            {words::MQTT_CLIENT_KEY, "antenna_box"},
            {words::MQTT_USER_KEY, "user"},
            {words::PASSWORD_KEY, "secret"}};
}

// Far from default_settings() and from any station the demo sets up, so that a restore has
// something to show; the TCP port and the choices stay.
QMap<QString, QString> defaults_after_update()
{
    return {{words::MODE_KEY, words::MODE_MOAS},
            {words::TRANSPORT_KEY, words::TRANSPORT_USB},
            {words::DHCP_KEY, words::DHCP_ON},
            {words::IP_KEY, "192.168.0.10"},
            {words::GATEWAY_KEY, "192.168.0.1"},
            {words::NETMASK_KEY, "255.255.255.0"},
            {words::PORT_KEY, "28050"},
            {words::BROKER_KEY, "192.168.0.2:1883"},
            {words::MQTT_CLIENT_KEY, "stationzelvo"},
            {words::MQTT_USER_KEY, ""},
            {words::PASSWORD_KEY, ""}};
}

// Checks the keys that have a fixed choice of values. An address, port or name passes as any text,
// even an empty one; the password passes here too, and set_setting() checks its Base64.
bool valid_setting(const QString &key, const QString &value)
{
    if (key == words::MODE_KEY)
        return value == words::MODE_MOAS || value == words::MODE_MQTT;
    if (key == words::TRANSPORT_KEY)
        return value == words::TRANSPORT_USB || value == words::TRANSPORT_TCP;
    if (key == words::DHCP_KEY)
        return value == words::DHCP_ON || value == words::DHCP_OFF;
    return true;
}

Reply say(const QString &text, int delay_ms = 0)
{
    return reply::bytes(text.toUtf8() + ANSWER_END, delay_ms);
}

// One item of an answer: "{key}={value};".
QString item(const QString &key, const QString &value)
{
    return key + words::KEY_VALUE + value + words::FRAME_END;
}

Reply respond(quint8 code, const QByteArray &payload = {})
{
    return reply::bytes(df::frame(code, payload));
}

// The version an image names in its header, or none.
QString image_version(const QByteArray &image)
{
    if (image.size() < IMAGE_HEADER_SIZE || !image.startsWith(IMAGE_MAGIC))
        return {};
    // Bytes 3, 2, 1 at offsets 4 to 6 give "1.2.3". The casts make arg() print numbers: a plain
    // char would be inserted as a character.
    return QString("%1.%2.%3")
        .arg(quint8(image[IMAGE_MAJOR_AT]))
        .arg(quint8(image[IMAGE_MINOR_AT]))
        .arg(quint8(image[IMAGE_PATCH_AT]));
}

// Receiving an image, room for this much is made at INIT (the erase), so that the chunks that fill
// it allocate nothing; a larger image grows beyond it as its chunks come.
constexpr quint32 IMAGE_RESERVE_LIMIT = 16 * 1024 * 1024;

} // namespace

DeviceModel::Canned DeviceModel::canned_answers()
{
    Canned canned;
    canned.ok_frame = respond(df::RESP_OK);
    canned.error_frame = respond(df::RESP_ERROR);
    // The index is the percentage itself and the payload is that one byte, so entry 37 carries
    // 0x25. take_chunk() picks its answer by this index.
    for (size_t percent = 0; percent < canned.progress_frames.size(); ++percent)
        canned.progress_frames[percent] = respond(df::RESP_PROGRESS, QByteArray(1, char(quint8(percent))));
    canned.pong = say(words::PING.done);
    canned.set_done = say(words::SET_DONE);
    canned.error_text = say(ERROR_ANSWER);
    return canned;
}

DeviceModel::DeviceModel() : settings(default_settings()), saved(default_settings()), canned(canned_answers())
{
    set_diag_duration_ms(DEFAULT_DIAG_MS);
}

const QStringList &DeviceModel::setting_keys()
{
    return SETTING_KEYS;
}

const QMap<QString, QString> &DeviceModel::update_defaults()
{
    static const QMap<QString, QString> defaults = defaults_after_update();
    return defaults;
}

void DeviceModel::set_diag_duration_ms(int ms)
{
    for (const QString &scenario : DIAG_SCENARIOS)
        diag_ms[scenario] = ms;
}

// A setting changed here is not in flash, so a reboot undoes it. The value is not checked, refused
// keys are not looked at, and the password is given in plain text rather than Base64.
void DeviceModel::set_config(const QString &key, const QString &value)
{
    if (key == words::DEVICE_KEY)
        device_type = value;
    else if (key == words::VERSION_KEY)
        version = value;
    else
        settings[key] = value;
}

void DeviceModel::set_saved_config(const QString &key, const QString &value)
{
    settings[key] = value;
    saved[key] = value;
}

// The password comes back in plain text, unlike in setting_value(), and an unknown key gives an
// empty string.
QString DeviceModel::config(const QString &key, Clock::time_point now)
{
    settle_reboot(now);
    if (key == words::DEVICE_KEY)
        return device_type;
    if (key == words::VERSION_KEY)
        return version;
    return settings.value(key);
}

Reply DeviceModel::answer(const Request &request, Clock::time_point now)
{
    // Has to come before the silence check: no timer ends a reboot, so the first request after the
    // deadline must wake the device and still get its answer.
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

// A reboot's silence ends with the settings the device finds in flash, or after an install that
// loses them, on the new firmware's defaults.
void DeviceModel::settle_reboot(Clock::time_point now)
{
    // With a silence of 500 ms, a call 499 ms after the reboot began changes nothing and one at
    // 500 ms ends it.
    if (silent && !silent_forever && now >= silent_until) {
        silent = false;
        // The flash copy is replaced before it is loaded below, so the new defaults are both in
        // use and stored, and later reboots find them too.
        if (installing && reset_on_update)
            saved = update_defaults();
        installing = false;
        settings = saved;
        // Empty after a plain reboot, and after an image whose header names no version: the device
        // then keeps the version it had.
        if (!installed_version.isEmpty())
            version = installed_version;
        installed_version.clear();
        // A transfer does not outlive the reboot, so the host has to begin again with INIT. The
        // image bytes stay for received_image().
        fw_started = false;
        fw_verified = false;
    }
}

void DeviceModel::begin_reboot(Clock::time_point now)
{
    ++reboot_count;
    silent = true;
    // A negative duration means no end, and the deadline is then not looked at. With 0 the next
    // call can already end the reboot.
    silent_forever = reboot_silence_ms < 0;
    silent_until = now + std::chrono::milliseconds(std::max(0, reboot_silence_ms));
}

QString DeviceModel::setting_value(const QString &key) const
{
    if (key != words::PASSWORD_KEY)
        return settings.value(key);
    // The Base64 form is the one set_setting() takes, so a dumped password can be sent back as it
    // is: "secret" is listed as c2VjcmV0.
    return dump_masked ? QString(PASSWORD_MASK) : QString::fromLatin1(settings.value(key).toUtf8().toBase64());
}

QString DeviceModel::dump() const
{
    QString text = item(words::VERSION_KEY, version) + item(words::DEVICE_KEY, device_type);
    for (const QString &key : SETTING_KEYS)
        text += item(key, setting_value(key));
    return text + words::DUMP_END + words::FRAME_END;
}

Reply DeviceModel::answer_text(const QString &command, Clock::time_point now)
{
    if (command == words::PING.command)
        return canned.pong;
    if (command == words::DUMP_REQUEST)
        return say(dump());
    if (command == words::SAVE.command) {
        saved = settings;
        return say(words::SAVE.done);
    }
    // The flash copy is left alone: without a save after it, the next reboot brings the stored
    // settings back.
    if (command == words::RESET.command) {
        settings = default_settings();
        return say(words::RESET.done);
    }
    // The silence starts with the next request; the answer to this one is still returned.
    if (command == words::REBOOT.command) {
        begin_reboot(now);
        return say(words::REBOOT.done);
    }
    // A query is the key and one closing mark, hence the single character cut off. Device type and
    // version are handled apart because they are not in SETTING_KEYS, so they can be read here but
    // not set.
    if (command.endsWith(words::QUERY)) {
        const QString key = command.chopped(1);
        if (key == words::DEVICE_KEY)
            return say(item(key, device_type));
        if (key == words::VERSION_KEY)
            return say(item(key, version));
        if (SETTING_KEYS.contains(key))
            return say(item(key, setting_value(key)));
        return canned.error_text;
    }
    // The first separator splits the command, so the value may hold more of them: a password sent
    // as YQ== keeps its Base64 padding.
    const int eq = int(command.indexOf(words::KEY_VALUE));
    if (eq < 0)
        return canned.error_text;
    const QString key = command.left(eq);
    const QString value = command.mid(eq + 1);
    if (key == words::DIAGNOSTIC_KEY) {
        if (!DIAG_SCENARIOS.contains(value))
            return canned.error_text;
        // Both answers are handed over at once, the second with the scenario's duration as its
        // delay. The model keeps no state for a running diagnostic and goes on taking requests.
        return reply::then(say(words::DIAGNOSTIC_STARTED), say(words::DIAGNOSTIC_FINISHED, diag_ms.value(value)));
    }
    return set_setting(key, value);
}

// Each refusal returns before anything is stored, so an error answer means the setting still has
// its old value.
Reply DeviceModel::set_setting(const QString &key, const QString &value)
{
    if (!SETTING_KEYS.contains(key) || refused.contains(key) || !valid_setting(key, value))
        return canned.error_text;
    if (key == words::PASSWORD_KEY) {
        // Decoding is strict because the default skips characters outside the alphabet: the mask
        // **** sent back from a dump would then be stored as an empty password instead of being
        // refused.
        const auto decoded = QByteArray::fromBase64Encoding(value.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded)
            return canned.error_text;
        settings[key] = QString::fromUtf8(*decoded);
    } else {
        settings[key] = value;
    }
    return canned.set_done;
}

Reply DeviceModel::answer_frame(const Request &request, Clock::time_point now)
{
    // Refused before the command is looked at, so a damaged frame cannot disturb a transfer under
    // way.
    if (!request.check_ok)
        return canned.error_frame;
    const QByteArray &p = request.payload;
    switch (request.cmd) {
    case df::CMD_INIT:
        if (p.size() != df::INIT_PAYLOAD_SIZE)
            return canned.error_frame;
        fw_started = true;
        fw_size = df::le32(p, 0);
        fw_crc = df::le32(p, 4);
        // The erase; the storage stays, and room for the image is made.
        fw_image.resize(0);
        // The size is only what the host announces and can be close to 4 GiB. A claim of 1 MiB
        // reserves 1 MiB, a claim of 1 GiB only 16 MiB.
        fw_image.reserve(qsizetype(std::min(fw_size, IMAGE_RESERVE_LIMIT)));
        fw_verified = false;
        return canned.ok_frame;
    case df::CMD_CHUNK:
        return take_chunk(p);
    case df::CMD_VERIFY:
        // The cheap size comparison comes before the checksum. The result is assigned either way,
        // so a failed VERIFY also takes back an earlier success.
        fw_verified = fw_started && quint32(fw_image.size()) == fw_size && df::image_crc32(fw_image) == fw_crc;
        return fw_verified ? canned.ok_frame : canned.error_frame;
    case df::CMD_APPLY:
        if (!fw_verified)
            return canned.error_frame;
        fw_applied = true;
        installed_version = image_version(fw_image);
        begin_reboot(now);
        // Tells settle_reboot() that an install is ending, since a plain reboot must not load
        // update_defaults().
        installing = true;
        return reply::silence();
    default:
        return canned.error_frame;
    }
}

// The payload is a 4-byte offset, a 2-byte length and then the data, whose size must match that
// length exactly.
Reply DeviceModel::take_chunk(const QByteArray &p)
{
    if (!fw_started || p.size() < df::CHUNK_PREFIX_SIZE)
        return canned.error_frame;
    const quint32 offset = df::le32(p, 0);
    const quint16 n = df::le16(p, 4);
    // The sum is taken in 64 bits: in 32 bits, offset 0xFFFFFFFF with 2 bytes would wrap to 1 and
    // pass the range check.
    if (p.size() != df::CHUNK_PREFIX_SIZE + n || quint64(offset) + n > fw_size)
        return canned.error_frame;
    // The image only grows here, so a chunk sent again overwrites its bytes and leaves the
    // progress where it was.
    if (quint64(fw_image.size()) < quint64(offset) + n)
        fw_image.resize(int(offset + n));
    std::copy(p.constBegin() + df::CHUNK_PREFIX_SIZE, p.constEnd(), fw_image.begin() + offset);
    // The bytes may have changed since the last VERIFY, so APPLY is refused until another one
    // succeeds.
    fw_verified = false;
    // With 150 of 400 bytes this gives 37. An announced size of 0 counts as complete, which avoids
    // dividing by zero.
    const quint64 percent = fw_size == 0 ? 100 : quint64(fw_image.size()) * 100 / fw_size;
    return canned.progress_frames[size_t(std::min<quint64>(percent, canned.progress_frames.size() - 1))];
}
