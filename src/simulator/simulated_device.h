#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

#include "reply.h"
#include "request.h"

// A StationZelvo on the master side of a pseudo-terminal. The code under test opens
// port_path() with QSerialPort; the device answers from its own thread.
//
// By default it behaves like the device (configuration store, save/reset/reboot, diagnostics,
// firmware receiver). A hook or a script changes the answers to chosen requests, to inject
// faults at a point of a flow.
class SimulatedDevice
{
public:
    // Runs the model on the request and returns its reply; the model acts on the request (at
    // most once, however often it is called). With the model off it returns silence.
    using ModelCall = std::function<Reply()>;
    // Called on the device thread for every request; what it returns is sent. A hook that
    // returns model() leaves the request to the model; one that wraps model()'s reply lets the
    // model act and changes what the host gets; one that never calls model() answers in its
    // place, and the model does not see the request. index counts requests from 0: it is the
    // request's place in requests(), so it starts again at 0 after clear_requests(). The request's
    // bytes are the line's, valid for the call: a hook that keeps them takes Request::kept().
    using Hook = std::function<Reply(const Request &request, int index, const ModelCall &model)>;

    SimulatedDevice();
    ~SimulatedDevice();
    SimulatedDevice(const SimulatedDevice &) = delete;
    SimulatedDevice &operator=(const SimulatedDevice &) = delete;

    // Opens the pseudo-terminal and starts the device thread.
    bool start();
    // Whether the devices started from now on serve their lines at raised priority, and whether
    // this one does (PtyTransport::raise_line_priority). The test programs raise them all.
    static void raise_line_priority(bool raised);
    bool line_priority_raised() const;
    QString port_path() const;

    // The model's state. Defaults: device "StationZelvo", version "1.2.3", mode MOAS, transport
    // USB, dhcp on, ip 192.168.1.100, gateway 192.168.1.1, netmask 255.255.255.0, port 28050,
    // broker 192.168.1.50:1883, client ID antenna_box, user "user", password "secret".
    void set_device_type(const QString &type);
    void set_version(const QString &version);
    void set_config(const QString &key, const QString &value);
    QString config(const QString &key) const;
    // A setting as if saved: in flash, so a reboot keeps it, and in use.
    void set_saved_config(const QString &key, const QString &value);
    // Saved (flash) copy of the settings, as of the last "save".
    QString saved_config(const QString &key) const;
    // Whether the dump carries the password as Base64 (false) or as "****" (true, the default).
    void set_dump_password_masked(bool masked);
    // How long the diagnostics take before "ok;" (default 300 ms): both, or one scenario.
    void set_diag_duration_ms(int ms);
    void set_diag_duration_ms(const QString &scenario, int ms);
    // Every attempt to set this key is answered "error;" and leaves the value as it was.
    void refuse_setting(const QString &key);
    // The keys of the settings the device keeps, in the order its dump lists them.
    static QStringList setting_keys();
    // How long the device stays silent after "reboot" or APPLY (-1, the default: until the end).
    // After an APPLY of an image with a metadata header it comes back reporting that header's
    // version, as the installed firmware would.
    void set_reboot_silence_ms(int ms);
    // After an accepted APPLY the device comes back on update_defaults() (in use and in flash)
    // instead of its saved settings, as a firmware that changed their stored layout does.
    void set_reset_on_update(bool reset);
    // Those settings by key: mode MOAS, transport USB, dhcp on, ip 192.168.0.10, gateway
    // 192.168.0.1, netmask 255.255.255.0, port 28050, broker 192.168.0.2:1883, client ID
    // stationzelvo, no user and no password.
    static QString update_default(const QString &key);
    // Extra wait before every answer, whoever makes it (default 0: at once).
    void set_answer_delay_ms(int ms);
    // The image assembled by the firmware receiver, and whether APPLY came after a good VERIFY.
    QByteArray received_image() const;
    bool applied() const;
    // The version it reports once a reboot under way is over (the applied image's, by its own
    // reading of the header), or the one it reports now.
    QString version_after_reboot() const;
    // How many reboots it has begun (a reboot command, an accepted APPLY): a USB device leaves the
    // bus at each, and may come back under another name.
    int reboots() const;

    void set_hook(Hook hook);
    // Answers the next requests, whatever they are, with these replies in order (ahead of the
    // hook, and the model does not see them); afterwards the hook and the model answer again.
    void script(const QList<Reply> &replies);
    // With the model off, requests get silence unless a script or the hook answers them.
    void set_model_enabled(bool enabled);

    // Sends bytes unasked. Like every answer, they wait while no host holds the port open
    // (a closed pty echoes), and go out when one opens it.
    void inject(const QByteArray &data);
    // Sends a reply unasked, its steps at their times from now: a device that talks at its own
    // pace, kept by its line's thread.
    void inject(const Reply &steps);
    // Closes the master side now.
    void hang_up();
    bool is_hung_up() const;

    // The requests received, in order, while the log is on (the default).
    QList<Request> requests() const;
    // The text commands received, in order, without their framing.
    QStringList commands() const;
    // Waits (blocking the caller, not the device) until at least `count` requests came.
    bool wait_for_requests(int count, int timeout_ms) const;
    void clear_requests();
    // Off, no request is kept: a device that serves long runs then holds no more memory than at
    // their start, and a request in the steady state allocates nothing. The count that
    // wait_for_requests() and the hook's index go by goes on.
    void set_request_log(bool on);

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};
