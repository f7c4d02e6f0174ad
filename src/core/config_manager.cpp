#include "config_manager.h"

#include "console.h"
#include "serial_manager.h"

#include <QElapsedTimer>
#include <QStringList>
#include <QThread>

namespace {

const QString TX = QStringLiteral("tx");
const QString RX = QStringLiteral("rx");
const QString PASSWORD_KEY = QStringLiteral("mqtt_pass");
const QString PASSWORD_MASK = QStringLiteral("****");
const QString DUMP_END = QStringLiteral("config_end");

constexpr char FRAME_START = '#';
constexpr char FRAME_END = ';';
constexpr char LINE_END = '\n';

unsigned long to_ms(double seconds)
{
    return static_cast<unsigned long>(seconds * 1000.0);
}

// "#{command};", the frame as traced; the wire adds the line end.
QString frame_for(const QString &command)
{
    return QLatin1Char(FRAME_START) + command + QLatin1Char(FRAME_END);
}

QByteArray wire_bytes(const QString &frame)
{
    return (frame + QLatin1Char(LINE_END)).toUtf8();
}

double elapsed_seconds(const QElapsedTimer &timer)
{
    return static_cast<double>(timer.nsecsElapsed()) / 1e9;
}

// Length of the well-formed UTF-8 sequence starting at bytes[i], or 0 when it is not one.
// Follows the table of well-formed byte sequences: no overlongs, no surrogates, nothing above
// U+10FFFF.
int utf8_sequence_length(const QByteArray &bytes, int i, int *bad_prefix)
{
    const auto byte = [&](int k) { return static_cast<unsigned char>(bytes[k]); };
    const unsigned char lead = byte(i);
    *bad_prefix = 1;
    if (lead < 0x80)
        return 1;
    int length = 0;
    unsigned char low = 0x80, high = 0xBF; // allowed range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0)
            low = 0xA0;
        else if (lead == 0xED)
            high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0)
            low = 0x90;
        else if (lead == 0xF4)
            high = 0x8F;
    } else {
        return 0;
    }
    for (int k = 1; k < length; ++k) {
        if (i + k >= bytes.size())
            return 0;
        const unsigned char next = byte(i + k);
        const bool fits = k == 1 ? (next >= low && next <= high) : (next >= 0x80 && next <= 0xBF);
        if (!fits)
            return 0;
        *bad_prefix = k + 1;
    }
    return length;
}

// UTF-8 decoding that drops invalid and truncated sequences. QString::fromUtf8 puts U+FFFD in
// their place instead, which would leave visible junk in answers and break exact comparisons
// such as "ok;". A dropped sequence is its maximal invalid prefix; decoding resumes after it.
QString decode_utf8(const QByteArray &bytes, bool *all_valid = nullptr)
{
    QByteArray clean;
    clean.reserve(bytes.size());
    bool valid = true;
    int i = 0;
    while (i < bytes.size()) {
        int bad_prefix = 1;
        const int length = utf8_sequence_length(bytes, i, &bad_prefix);
        if (length > 0) {
            clean.append(bytes.constData() + i, length);
            i += length;
        } else {
            valid = false;
            // The byte that broke the sequence may start the next one, so only the prefix goes.
            i += bad_prefix;
        }
    }
    if (all_valid)
        *all_valid = valid;
    return QString::fromUtf8(clean);
}

int base64_value(char c)
{
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}

} // namespace

ConfigManager::ConfigManager(SerialManager &serial_manager, DebugCallback callback)
    : serial(serial_manager), debug_callback(std::move(callback))
{}

QString ConfigManager::get_mode()
{
    return _query(QStringLiteral("mode"));
}

QString ConfigManager::get_ip()
{
    return _query(QStringLiteral("ip"));
}

QString ConfigManager::get_version()
{
    return _query(QStringLiteral("version"));
}

QString ConfigManager::get_device()
{
    return _query(QStringLiteral("device"));
}

bool ConfigManager::set_mode(const QString &mode)
{
    return _set(QStringLiteral("mode"), mode);
}

bool ConfigManager::set_ip(const QString &ip)
{
    return _set(QStringLiteral("ip"), ip);
}

bool ConfigManager::set_transport(const QString &transport)
{
    return _set(QStringLiteral("transport"), transport);
}

bool ConfigManager::set_dhcp(bool enabled)
{
    return _set(QStringLiteral("dhcp"), enabled ? QStringLiteral("on") : QStringLiteral("off"));
}

bool ConfigManager::set_gateway(const QString &gateway)
{
    return _set(QStringLiteral("gateway"), gateway);
}

bool ConfigManager::set_netmask(const QString &netmask)
{
    return _set(QStringLiteral("netmask"), netmask);
}

bool ConfigManager::set_port(const QString &port)
{
    return _set(QStringLiteral("port"), port);
}

bool ConfigManager::set_broker(const QString &broker)
{
    return _set(QStringLiteral("broker"), broker);
}

bool ConfigManager::set_mqtt_client(const QString &client_id)
{
    return _set(QStringLiteral("mqtt_client"), client_id);
}

bool ConfigManager::set_mqtt_user(const QString &username)
{
    return _set(QStringLiteral("mqtt_user"), username);
}

bool ConfigManager::set_mqtt_pass(const QString &password)
{
    // Base64 never holds a framing character, so any password can travel.
    return _set(PASSWORD_KEY, QString::fromLatin1(password.toUtf8().toBase64()));
}

bool ConfigManager::ping()
{
    return _send_command(QStringLiteral("ping?"), PING_TIMEOUT) == QLatin1String("pong;");
}

bool ConfigManager::save_config()
{
    const QString response = _send_command(QStringLiteral("save"), SAVE_TIMEOUT);
    console_line(QStringLiteral("DEBUG save_config: response = '") + response + QLatin1Char('\''));
    return response == QLatin1String("saved;");
}

bool ConfigManager::reset_config()
{
    return _send_command(QStringLiteral("reset"), RESET_TIMEOUT) == QLatin1String("reset;");
}

bool ConfigManager::reboot_device()
{
    return _send_command(QStringLiteral("reboot"), REBOOT_TIMEOUT) == QLatin1String("rebooting;");
}

ConfigMap ConfigManager::get_all_config()
{
    if (!serial.is_connected())
        return {};

    const QString frame = frame_for(QStringLiteral("config?"));
    serial.write(wire_bytes(frame));
    _trace(TX, frame);

    // The device sends the whole dump at once; one fixed wait, no polling.
    QThread::msleep(to_ms(DUMP_WAIT));
    const qint64 waiting = serial.bytes_waiting();
    if (waiting == 0)
        return {};
    return _parse_config(_read_answer(waiting));
}

std::pair<QString, QString> ConfigManager::run_diagnostic(const QString &scenario, double timeout,
                                                          UiCallback ui_callback)
{
    if (!serial.is_connected())
        return {};

    const QString frame = frame_for(QStringLiteral("diag=") + scenario);
    serial.write(wire_bytes(frame));
    _trace(TX, frame);

    QElapsedTimer timer;
    timer.start();

    QString initial;
    while (elapsed_seconds(timer) < DIAG_ACK_TIMEOUT) {
        const qint64 waiting = serial.bytes_waiting();
        if (waiting > 0) {
            initial = _read_answer(waiting);
            break;
        }
        QThread::msleep(to_ms(POLL_INTERVAL));
    }
    if (initial != QLatin1String("running;"))
        return {initial, QString()};

    // The acknowledgement's wait counts against the caller's timeout too.
    QString final_answer;
    while (elapsed_seconds(timer) < timeout) {
        const qint64 waiting = serial.bytes_waiting();
        if (waiting > 0) {
            final_answer = _read_answer(waiting);
            if (final_answer == QLatin1String("ok;"))
                return {initial, final_answer};
        }
        if (ui_callback)
            ui_callback();
        QThread::msleep(to_ms(DIAG_POLL_INTERVAL));
    }
    return {initial, final_answer};
}

QString ConfigManager::_send_command(const QString &command, double timeout)
{
    if (!serial.is_connected()) {
        console_line(QStringLiteral("Error: Not connected"));
        return {};
    }

    const QString frame = frame_for(command);
    serial.write(wire_bytes(frame));
    _trace(TX, frame);

    QElapsedTimer timer;
    timer.start();
    while (elapsed_seconds(timer) < timeout) {
        const qint64 waiting = serial.bytes_waiting();
        if (waiting > 0)
            return _read_answer(waiting);
        QThread::msleep(to_ms(POLL_INTERVAL));
    }
    return {};
}

QString ConfigManager::_mask(const QString &text)
{
    static const QString marker = PASSWORD_KEY + QLatin1Char('=');
    QString masked = text;
    int from = 0;
    for (;;) {
        const int at = masked.indexOf(marker, from);
        if (at < 0)
            break;
        const int value_start = at + marker.size();
        int value_end = masked.indexOf(QLatin1Char(FRAME_END), value_start);
        if (value_end < 0)
            value_end = masked.size();
        masked.replace(value_start, value_end - value_start, PASSWORD_MASK);
        from = value_start + PASSWORD_MASK.size();
    }
    return masked;
}

QString ConfigManager::_query_value(const QString &key, const QString &answer)
{
    const QString prefix = key + QLatin1Char('=');
    if (!answer.startsWith(prefix))
        return {};
    QString value = answer.mid(prefix.size());
    // Only a closing ";" is dropped: an answer cut short keeps its whole value.
    if (value.endsWith(QLatin1Char(FRAME_END)))
        value.chop(1);
    return value;
}

ConfigMap ConfigManager::_parse_config(const QString &text)
{
    ConfigMap config;
    const QStringList items = text.split(QLatin1Char(FRAME_END));
    for (const QString &item : items) {
        const int equals = item.indexOf(QLatin1Char('='));
        if (equals >= 0) {
            const QString key = item.left(equals);
            QString value = item.mid(equals + 1);
            if (key == PASSWORD_KEY && !value.isEmpty())
                value = _decode_password(value);
            config.insert(key, value);
        } else if (item == DUMP_END) {
            break;
        }
    }
    return config;
}

std::optional<QByteArray> ConfigManager::_decode_base64_lenient(const QString &value)
{
    constexpr int GROUP = 4;
    constexpr int BITS_PER_CHAR = 6;
    constexpr int BITS_PER_BYTE = 8;

    QByteArray out;
    int group_pos = 0; // data characters in the current group
    int pads = 0;      // "=" seen since the last data character
    quint32 bits = 0;
    int bit_count = 0;
    // Non-ASCII anywhere fails, even after the padding that ends decoding.
    for (const QChar ch : value) {
        if (ch.unicode() > 0x7F)
            return std::nullopt;
    }
    for (const QChar ch : value) {
        const char c = static_cast<char>(ch.unicode());
        if (c == '=') {
            // Padding counts only where it can close a group; elsewhere it is noise.
            if (group_pos >= 2 && group_pos + ++pads >= GROUP)
                return out;
            continue;
        }
        const int v = base64_value(c);
        if (v < 0)
            continue;
        pads = 0;
        bits = (bits << BITS_PER_CHAR) | static_cast<quint32>(v);
        bit_count += BITS_PER_CHAR;
        if (bit_count >= BITS_PER_BYTE) {
            bit_count -= BITS_PER_BYTE;
            out.append(static_cast<char>((bits >> bit_count) & 0xFF));
        }
        group_pos = (group_pos + 1) % GROUP;
    }
    if (group_pos != 0)
        return std::nullopt;
    return out;
}

QString ConfigManager::_decode_password(const QString &value)
{
    const std::optional<QByteArray> bytes = _decode_base64_lenient(value);
    if (!bytes)
        return value;
    bool valid = false;
    const QString text = decode_utf8(*bytes, &valid);
    return valid ? text : value;
}

bool ConfigManager::_is_frameable(const QString &value)
{
    return !value.contains(QLatin1Char(FRAME_END)) && !value.contains(QLatin1Char('\r'))
           && !value.contains(QLatin1Char(LINE_END));
}

QString ConfigManager::_query(const QString &key)
{
    return _query_value(key, _send_command(key + QLatin1Char('?')));
}

bool ConfigManager::_set(const QString &key, const QString &value)
{
    // A ";" or line end would end the frame early and the device would take the rest as a
    // second command.
    if (!_is_frameable(value)) {
        console_line(QStringLiteral("Error: invalid character in ") + key + QStringLiteral(" value"));
        return false;
    }
    return _send_command(key + QLatin1Char('=') + value) == QLatin1String("ok;");
}

void ConfigManager::_trace(const QString &direction, const QString &text) const
{
    if (debug_callback)
        debug_callback(direction, _mask(text));
}

QString ConfigManager::_read_answer(qint64 count)
{
    const QString answer = decode_utf8(serial.read(count)).trimmed();
    _trace(RX, answer);
    return answer;
}
