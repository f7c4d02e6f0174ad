#pragma once

#include <QByteArray>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>
#include <array>
#include <chrono>

#include "reply.h"
#include "request.h"

// What a StationZelvo answers, without any line: the settings and their flash copy, the
// reboot's silence, the diagnostics and the firmware receiver. Not thread-safe; its owner
// serialises the calls.
class DeviceModel
{
public:
    using Clock = std::chrono::steady_clock;
    // How long the device stays silent after "reboot" or APPLY: until the end.
    static constexpr int SILENT_FOREVER = -1;

    DeviceModel();

    // The settings the device keeps, in the order its dump lists them.
    static const QStringList &setting_keys();
    // What a board that loses its settings at an update comes back with: another address and
    // broker than the defaults below, and neither user nor password.
    static const QMap<QString, QString> &update_defaults();

    // The model's answer to a request that came at `now`; the model acts on it (stores a
    // setting, saves, reboots, takes a chunk). Junk and requests during a reboot get silence.
    Reply answer(const Request &request, Clock::time_point now);

    // Defaults: device "StationZelvo", version "1.2.3", mode MOAS, transport USB, dhcp on, ip
    // 192.168.1.100, gateway 192.168.1.1, netmask 255.255.255.0, port 28050, broker
    // 192.168.1.50:1883, client ID antenna_box, user "user", password "secret".
    void set_device_type(const QString &type) { device_type = type; }
    void set_version(const QString &text) { version = text; }
    // The device type's and the version's keys set those; any other key is a setting.
    void set_config(const QString &key, const QString &value);
    // A setting as stored in flash: the device also runs with it until it is changed.
    void set_saved_config(const QString &key, const QString &value);
    // As of `now`: a reboot that has ended has brought back the flash copy.
    QString config(const QString &key, Clock::time_point now);
    QString saved_config(const QString &key) const { return saved.value(key); }
    void set_dump_password_masked(bool masked) { dump_masked = masked; }
    // Both scenarios at once, or one of them ("walk", "step").
    void set_diag_duration_ms(int ms);
    void set_diag_duration_ms(const QString &scenario, int ms) { diag_ms[scenario] = ms; }
    // The device answers "error;" to every attempt to set this key, and keeps its value.
    void refuse_setting(const QString &key) { refused.insert(key); }
    void set_reboot_silence_ms(int ms) { reboot_silence_ms = ms; }
    // Whether an accepted APPLY's reboot ends on update_defaults(), in use and in flash, as a
    // firmware that changed the layout of its stored settings does, rather than on the flash copy.
    void set_reset_on_update(bool reset) { reset_on_update = reset; }
    QByteArray received_image() const { return fw_image; }
    bool applied() const { return fw_applied; }
    // The version it reports once a reboot under way is over: an applied image's, as its own
    // reading of the image's header finds it, else the one it runs.
    QString version_after_reboot() const { return installed_version.isEmpty() ? version : installed_version; }
    // How many reboots the device has begun: at a reboot command, and at an APPLY it accepted.
    int reboots() const { return reboot_count; }

private:
    void settle_reboot(Clock::time_point now);
    void begin_reboot(Clock::time_point now);
    QString setting_value(const QString &key) const;
    QString dump() const;
    Reply answer_text(const QString &command, Clock::time_point now);
    Reply set_setting(const QString &key, const QString &value);
    Reply answer_frame(const Request &request, Clock::time_point now);
    Reply take_chunk(const QByteArray &payload);

    QString device_type = QStringLiteral("StationZelvo");
    QString version = QStringLiteral("1.2.3");
    QMap<QString, QString> settings;
    QMap<QString, QString> saved;
    bool dump_masked = true;
    QMap<QString, int> diag_ms;
    QSet<QString> refused;
    int reboot_silence_ms = SILENT_FOREVER;
    bool reset_on_update = false;
    // The reboot under way was an install's.
    bool installing = false;
    bool silent = false;
    bool silent_forever = false;
    Clock::time_point silent_until;
    int reboot_count = 0;

    // The answers a request in the steady state gets (a chunk's progress, a ping's, a setter's),
    // built once: handing one out shares it, so that such a request allocates nothing.
    struct Canned
    {
        Reply ok_frame;
        Reply error_frame;
        // By percent, 0 to 100.
        std::array<Reply, 101> progress_frames;
        Reply pong;
        Reply set_done;
        Reply error_text;
    };
    static Canned canned_answers();
    const Canned canned;

    // The firmware receiver.
    bool fw_started = false;
    quint32 fw_size = 0;
    quint32 fw_crc = 0;
    QByteArray fw_image;
    bool fw_verified = false;
    bool fw_applied = false;
    // The version named in the metadata header of an applied image: the device reports it once
    // the bootloader has installed the image, at the end of the reboot.
    QString installed_version;
};
