#pragma once

#include <QString>
#include <atomic>
#include <functional>
#include <utility>

#include "console.h"
#include "device_text.h"
#include "device_vocabulary.h"
#include "password_masker.h"
#include "read_history.h"
#include "text_codec.h"

class SerialManager;
namespace line_wait {
class Deadline;
}

// Client of the device's text configuration protocol: "#{command};\n" out, ";"-closed items back.
// Refused or missing answers show in the results (empty text, false, empty map); failures of the
// link itself pass through as SerialError.
class ConfigManager
{
public:
    using DebugCallback = std::function<void(const QString &direction, const QString &text)>;
    using UiCallback = std::function<void()>;

    // Polling period while an answer is awaited.
    static constexpr double POLL_INTERVAL = 0.01;
    // Polling period while a diagnostic's completion is awaited.
    static constexpr double DIAG_POLL_INTERVAL = 0.05;
    static constexpr double DEFAULT_TIMEOUT = 0.5;
    static constexpr double PING_TIMEOUT = 0.3;
    static constexpr double SAVE_TIMEOUT = 2.0;
    static constexpr double RESET_TIMEOUT = 2.0;
    static constexpr double REBOOT_TIMEOUT = 0.5;
    // Fixed wait before the configuration dump is read.
    static constexpr double DUMP_WAIT = 0.3;
    // Longest wait for a diagnostic's acknowledgement.
    static constexpr double DIAG_ACK_TIMEOUT = 2.0;
    static constexpr double DIAG_DEFAULT_TIMEOUT = 20.0;

    explicit ConfigManager(SerialManager &serial_manager, DebugCallback debug_callback = {});

    // Queries: the value after "{key}=", or the empty text.
    QString get_mode();
    QString get_ip();
    QString get_version();
    QString get_device();
    // A query (the key's value after "{key}=", or the empty text), each character keeping where
    // it was read, for an output to show.
    DeviceText query_text(const QString &key);

    // Setters: true only for the answer "ok;".
    bool set_mode(const QString &mode);
    bool set_ip(const QString &ip);
    bool set_transport(const QString &transport);
    bool set_dhcp(bool enabled);
    bool set_gateway(const QString &gateway);
    bool set_netmask(const QString &netmask);
    bool set_port(const QString &port);
    bool set_broker(const QString &broker);
    bool set_mqtt_client(const QString &client_id);
    bool set_mqtt_user(const QString &username);
    bool set_mqtt_pass(const QString &password);

    bool ping();
    bool save_config();
    bool reset_config();
    bool reboot_device();

    ConfigMap get_all_config();

    // Starts a diagnostic scenario and waits for its acknowledgement and completion.
    // Returns (initial answer, final answer).
    std::pair<QString, QString> run_diagnostic(const QString &scenario, double timeout = DIAG_DEFAULT_TIMEOUT,
                                               UiCallback ui_callback = {});

    // One exchange: writes "#{command};\n" and returns the first burst of the answer, stripped,
    // or the empty text when not connected or nothing came within timeout seconds.
    QString _send_command(const QString &command, double timeout = DEFAULT_TIMEOUT);

    // A text this client read, or one made of pieces of what it read (a query's value, a dump's
    // key or value, a diagnostic's answer), as an output may show it: its characters that were
    // part of the password where they were read are "****", and so is a "mqtt_pass=" value it
    // holds by itself. Part of the password are the value after every "mqtt_pass=" (as the trace
    // masks it, also cut across answers) and every whole occurrence of a password this client
    // learned (from a dump's value, in Base64 and decoded, or sent by set_mqtt_pass), also one
    // split across answers; a piece at the very end of what was read that begins one is masked
    // until the next read shows whether it goes on. Text that arrived in the clear is shown as
    // it is, whatever it spells. The texts the operations return stay as read: mask where they
    // are output.
    QString shown(const DeviceText &device_text) const;
    // The latest exchange's answer as read (stripped), the empty text when nothing came.
    const DeviceText &last_answer() const { return last_answer_; }
    // The value of `key` in the last dump as get_all_config() parsed it; empty when it had none.
    DeviceText dump_value(const QString &key) const;

    // Reads and drops what arrives until the line has been quiet for quiet_seconds, for
    // max_wait_seconds at most: a run that starts on a line an earlier run left talking, or a
    // request after an unanswered one, then gets its own answer. Nothing is traced, but what is
    // dropped passes through the stream masker, so a password cut across the drop stays masked.
    void drain_until_quiet(double quiet_seconds, double max_wait_seconds);

    // Ends every wait of this client within 0.1 s as unanswered (the empty text, false, the empty
    // map, a diagnostic's answers as received so far) and from then on writes nothing more to the
    // link. Safe from any thread or a signal handler; never undone.
    void cancel();
    bool is_cancelled() const;

    SerialManager &serial;
    DebugCallback debug_callback;
    // Off (the protocol's pace): an exchange looks every POLL_INTERVAL and the first burst it finds
    // is the answer. On: it wakes as bytes arrive and the answer is what has come once a ";" is
    // among it, for a device known to answer at once (zelvo-cli's --fast). The time-outs are the
    // same; the dump and the diagnostic keep their own waits.
    bool wait_on_line = false;
    // The stripped text the last get_all_config() parsed, empty when nothing came: for a caller
    // that reads the items by rules of its own.
    DeviceText last_dump;
    // The pair of answers the last run_diagnostic() returned.
    std::pair<DeviceText, DeviceText> last_diagnostic;
    // Receives the client's console lines ("Error: Not connected", the save's response line, a
    // refused value); an empty sink drops them.
    ConsoleSink console = console_line;

private:
    QString _query(const QString &key);
    // Sends an action's command and reads what its answer says.
    device_vocabulary::Answer _perform(const device_vocabulary::Action &action, double timeout);
    bool _set(const QString &key, const QString &value);
    void _write_frame(const QString &frame);
    void _line(const QString &line) const;
    // Reads the count bytes just reported waiting, decodes, strips and traces them.
    QString _read_answer(qint64 count);
    QString _answer(const QByteArray &bytes);
    // An answer woken for on the line: what came until a ";" was among it or the time ran out.
    QString _answer_on_line(const line_wait::Deadline &limit);
    // Passes a received text through the stream masker into the read history; returns it with
    // its places in the stream, and the form the trace shows in `traced`.
    DeviceText _receive(const QString &text, QString *traced = nullptr);

    // Follows every received text, traced or not, so a password cut across answers stays masked
    // while the trace callback comes and goes.
    PasswordMasker rx_masker;
    // What rx_masker saw lately, what it hid and the passwords learned, for shown().
    ReadHistory read_history;
    DeviceText last_answer_;
    std::atomic<bool> cancelled_{false};
    static_assert(std::atomic<bool>::is_always_lock_free, "cancel() is called from signal handlers");
};
