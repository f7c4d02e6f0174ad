#pragma once

#include <QString>
#include <atomic>
#include <functional>
#include <utility>

#include "console.h"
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

    // A device text as an output may show it: an answer this client read, or any part of one (a
    // query's value, a dump's key or value, a diagnostic's answer). Every run of the password that
    // the trace's masker hid in what was read is "****" here too, so a password cut across two
    // answers is masked in the part of each; a "mqtt_pass=" the text holds by itself is masked as
    // well. The texts the operations return stay as read: mask where they are output.
    QString shown(const QString &device_text) const;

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
    QString last_dump;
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
    // The masker's view of a received text, recorded for shown(); returns the traced form.
    QString _mask_received(const QString &text);

    // Follows every received text, traced or not, so a password cut across answers stays masked
    // while the trace callback comes and goes.
    PasswordMasker rx_masker;
    // What rx_masker saw lately and what it hid, for shown().
    ReadHistory read_history;
    std::atomic<bool> cancelled_{false};
    static_assert(std::atomic<bool>::is_always_lock_free, "cancel() is called from signal handlers");
};
