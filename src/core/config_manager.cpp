#include "config_manager.h"

#include "console.h"
#include "device_vocabulary.h"
#include "line_wait.h"
#include "serial_manager.h"

namespace {

namespace words = device_vocabulary;

const QString TX = QStringLiteral("tx");
const QString RX = QStringLiteral("rx");

// "#{command};", the frame as traced; the wire adds the line end.
QString frame_for(const QString &command)
{
    return words::FRAME_START + command + words::FRAME_END;
}

} // namespace

ConfigManager::ConfigManager(SerialManager &serial_manager, DebugCallback callback)
    : serial(serial_manager), debug_callback(std::move(callback))
{}

QString ConfigManager::get_mode()
{
    return _query(words::MODE_KEY);
}

QString ConfigManager::get_ip()
{
    return _query(words::IP_KEY);
}

QString ConfigManager::get_version()
{
    return _query(words::VERSION_KEY);
}

QString ConfigManager::get_device()
{
    return _query(words::DEVICE_KEY);
}

bool ConfigManager::set_mode(const QString &mode)
{
    return _set(words::MODE_KEY, mode);
}

bool ConfigManager::set_ip(const QString &ip)
{
    return _set(words::IP_KEY, ip);
}

bool ConfigManager::set_transport(const QString &transport)
{
    return _set(words::TRANSPORT_KEY, transport);
}

bool ConfigManager::set_dhcp(bool enabled)
{
    return _set(words::DHCP_KEY, enabled ? words::DHCP_ON : words::DHCP_OFF);
}

bool ConfigManager::set_gateway(const QString &gateway)
{
    return _set(words::GATEWAY_KEY, gateway);
}

bool ConfigManager::set_netmask(const QString &netmask)
{
    return _set(words::NETMASK_KEY, netmask);
}

bool ConfigManager::set_port(const QString &port)
{
    return _set(words::PORT_KEY, port);
}

bool ConfigManager::set_broker(const QString &broker)
{
    return _set(words::BROKER_KEY, broker);
}

bool ConfigManager::set_mqtt_client(const QString &client_id)
{
    return _set(words::MQTT_CLIENT_KEY, client_id);
}

bool ConfigManager::set_mqtt_user(const QString &username)
{
    return _set(words::MQTT_USER_KEY, username);
}

bool ConfigManager::set_mqtt_pass(const QString &password)
{
    // Base64 never holds a framing character, so any password can travel.
    const QString encoded = QString::fromLatin1(password.toUtf8().toBase64());
    // A device that echoes it back later, anywhere, shows it masked.
    read_history.know(password);
    read_history.know(encoded);
    return _set(words::PASSWORD_KEY, encoded);
}

bool ConfigManager::ping()
{
    return _perform(words::PING, PING_TIMEOUT) == words::Answer::Done;
}

bool ConfigManager::save_config()
{
    const QString response = _send_command(words::SAVE.command, SAVE_TIMEOUT);
    _line(QStringLiteral("DEBUG save_config: response = '") + shown(last_answer_) + QLatin1Char('\''));
    return words::answer_to(words::SAVE.done, response) == words::Answer::Done;
}

bool ConfigManager::reset_config()
{
    return _perform(words::RESET, RESET_TIMEOUT) == words::Answer::Done;
}

bool ConfigManager::reboot_device()
{
    return _perform(words::REBOOT, REBOOT_TIMEOUT) == words::Answer::Done;
}

ConfigMap ConfigManager::get_all_config()
{
    last_dump = {};
    last_answer_ = {};
    if (!serial.is_connected() || is_cancelled())
        return {};

    const QString frame = frame_for(words::DUMP_REQUEST);
    _write_frame(frame);

    // The device sends the whole dump at once; one fixed wait, no polling.
    if (!line_wait::sleep(DUMP_WAIT, cancelled_))
        return {};
    const qint64 waiting = serial.bytes_waiting();
    if (waiting == 0)
        return {};
    _read_answer(waiting);
    last_dump = last_answer_;
    return text_codec::values_of(text_codec::parse_dump_items(last_dump));
}

std::pair<QString, QString> ConfigManager::run_diagnostic(const QString &scenario, double timeout,
                                                          UiCallback ui_callback)
{
    last_diagnostic = {};
    last_answer_ = {};
    if (!serial.is_connected() || is_cancelled())
        return {};

    const QString frame = frame_for(QString(words::DIAGNOSTIC_KEY) + words::KEY_VALUE + scenario);
    _write_frame(frame);

    // The acknowledgement's wait counts against the caller's timeout too.
    const line_wait::Deadline finished(timeout);

    QString initial;
    while (finished.elapsed_seconds() < DIAG_ACK_TIMEOUT && !is_cancelled()) {
        const qint64 waiting = serial.bytes_waiting();
        if (waiting > 0) {
            initial = _read_answer(waiting);
            last_diagnostic.first = last_answer_;
            break;
        }
        line_wait::sleep(POLL_INTERVAL, cancelled_);
    }
    if (initial != words::DIAGNOSTIC_STARTED)
        return {initial, QString()};

    QString final_answer;
    while (!finished.passed() && !is_cancelled()) {
        const qint64 waiting = serial.bytes_waiting();
        if (waiting > 0) {
            final_answer = _read_answer(waiting);
            last_diagnostic.second = last_answer_;
            if (final_answer == words::DIAGNOSTIC_FINISHED)
                return {initial, final_answer};
        }
        if (ui_callback)
            ui_callback();
        line_wait::sleep(DIAG_POLL_INTERVAL, cancelled_);
    }
    return {initial, final_answer};
}

QString ConfigManager::_send_command(const QString &command, double timeout)
{
    last_answer_ = {};
    if (!serial.is_connected()) {
        _line(QStringLiteral("Error: Not connected"));
        return {};
    }
    if (is_cancelled())
        return {};

    const QString frame = frame_for(command);
    _write_frame(frame);

    const line_wait::Deadline limit(timeout);
    if (wait_on_line)
        return _answer_on_line(limit);
    // Looked for at the protocol's own pace: the first burst found is the whole answer.
    while (!limit.passed() && !is_cancelled()) {
        const qint64 waiting = serial.bytes_waiting();
        if (waiting > 0)
            return _read_answer(waiting);
        line_wait::sleep(POLL_INTERVAL, cancelled_);
    }
    return {};
}

QString ConfigManager::_answer_on_line(const line_wait::Deadline &limit)
{
    // A device that floods without a ";" gives one read buffer's worth, as at the protocol's pace;
    // the rest stays in the link.
    QByteArray bytes;
    while (!limit.passed() && !is_cancelled() && bytes.size() < SerialManager::READ_BUFFER_SIZE) {
        if (!line_wait::readable(serial, limit.remaining_ms(), cancelled_))
            continue;
        bytes += serial.read(qMin(serial.bytes_waiting(), SerialManager::READ_BUFFER_SIZE - bytes.size()));
        if (bytes.contains(words::FRAME_END.toLatin1()))
            break;
    }
    return bytes.isEmpty() ? QString() : _answer(bytes);
}

void ConfigManager::drain_until_quiet(double quiet_seconds, double max_wait_seconds)
{
    line_wait::until_quiet(serial, quiet_seconds, max_wait_seconds, cancelled_, [this](const QByteArray &bytes) {
        // Decoded like an answer, so the masker's state moves on as if it had been one.
        _receive(text_codec::decode_utf8_lenient(bytes));
        return true;
    });
}

void ConfigManager::cancel()
{
    cancelled_ = true;
}

bool ConfigManager::is_cancelled() const
{
    return cancelled_;
}

DeviceText ConfigManager::_receive(const QString &text, QString *traced)
{
    QList<PasswordMasker::Run> hidden;
    rx_masker.mask(text, &hidden);
    DeviceText read = read_history.add(text, hidden);
    if (traced)
        *traced = read_history.traced(read, hidden);
    return read;
}

QString ConfigManager::shown(const DeviceText &device_text) const
{
    return read_history.shown(device_text);
}

DeviceText ConfigManager::dump_value(const QString &key) const
{
    return text_codec::parse_dump_items(last_dump).value(key).value;
}

DeviceText ConfigManager::query_text(const QString &key)
{
    _send_command(key + words::QUERY);
    return text_codec::query_value(key, last_answer_);
}

QString ConfigManager::_query(const QString &key)
{
    return query_text(key).text();
}

bool ConfigManager::_set(const QString &key, const QString &value)
{
    // A ";" or line end would end the frame early and the device would take the rest as a
    // second command.
    if (!text_codec::is_frameable(value)) {
        _line(QStringLiteral("Error: invalid character in ") + key + QStringLiteral(" value"));
        return false;
    }
    return words::answer_to(words::SET_DONE, _send_command(key + words::KEY_VALUE + value)) == words::Answer::Done;
}

device_vocabulary::Answer ConfigManager::_perform(const device_vocabulary::Action &action, double timeout)
{
    return words::answer_to(action.done, _send_command(action.command, timeout));
}

void ConfigManager::_write_frame(const QString &frame)
{
    // Looked at once more, right before the write, for a cancel that came meanwhile.
    if (is_cancelled())
        return;
    serial.write((frame + words::LINE_END).toUtf8());
    // A sent frame is always whole, so its own text is enough to find the password in it.
    if (debug_callback)
        debug_callback(TX, text_codec::mask_password(frame));
}

void ConfigManager::_line(const QString &line) const
{
    if (console)
        console(line);
}

QString ConfigManager::_read_answer(qint64 count)
{
    return _answer(serial.read(count));
}

QString ConfigManager::_answer(const QByteArray &bytes)
{
    const QString answer = text_codec::decode_answer(bytes);
    // Masked before the callback is asked for, so the masker sees the whole stream.
    QString traced;
    last_answer_ = _receive(answer, &traced);
    if (debug_callback)
        debug_callback(RX, traced);
    return answer;
}
