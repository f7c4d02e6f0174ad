#pragma once

#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <memory>

#include "port_info.h"

class FirmwareProof;
class QFileSystemWatcher;
class QTimer;
class SerialManager;
class StatusLine;

// What a watch asks of the window once its device answers.
class ReconnectHost
{
public:
    // The port list filled afresh, as its refresh button fills it; whether it lists `port`.
    virtual bool refresh_ports_listing(const QString &port) = 0;
    // The window's own connect sequence, in full, on `port` chosen in the port list.
    virtual void connect_to(const QString &port) = 0;
    // Whether the user named `port` (Other port…) rather than the system listing it.
    virtual bool named_by_user(const QString &port) const = 0;

protected:
    ~ReconnectHost() = default;
};

// "Reconnect when back": when the status bar says why the device went (a reboot, an install, no
// answer, a lost link, a port gone), its button starts a watch for that device. The watch looks at
// the port list whenever /dev changes and every LOOK_INTERVAL_MS, and asks only where the device
// may be: the port it left, or a port that carries its USB serial number (port_identity::
// ports_to_ask); a port with another serial number is never opened. It asks a port its type
// quietly (no console line, no Debug tab line, no box: a link and a client of its own, on a thread
// of its own so that the window stays responsive) once when the port arrives, and again only once
// it went away and came back, or ask_again_ms after an answer that was not the device's (another
// type, or none) while it stays. At the answer "StationZelvo" the watch closes that port, fills the
// port list as the refresh button does, selects the device and runs the window's connect sequence
// (ReconnectHost).
// A port the system does not list (a URL, a path the user named) has no /dev change to wait for:
// the watch asks it at every look, a URL every URL_LOOK_INTERVAL_MS (a dial that nothing answers
// costs the station nothing).
// Cancel, Connect and closing the window end it; after `timeout_ms` it gives up and says why.
// Without the button nothing reconnects by itself, and the port list is only filled as before.
class ReconnectWatch : public QObject
{
    Q_OBJECT
public:
    static constexpr int LOOK_INTERVAL_MS = 500;
    static constexpr int URL_LOOK_INTERVAL_MS = 2000;
    static constexpr int TIMEOUT_MS = 60000;
    // How long a port that stays listed, and did not answer as the device, is left alone: another
    // device on it is not to be asked twice a second, a device still starting is asked again.
    static constexpr int ASK_AGAIN_MS = 5000;

    // `link` is the window's, asked only for the ports it lists; `proof` hears what the watch sees
    // of the device. A child of `parent`, which the tests find it under by its name.
    ReconnectWatch(ReconnectHost &host, const SerialManager &link, FirmwareProof &proof, StatusLine &line,
                   QObject *parent);
    ~ReconnectWatch() override;

    // The status bar says `text`, with the button that starts a watch for `device`.
    void offer(const QString &text, const PortInfo &device);
    // Ends a running watch and shows its offer again; nothing when none runs.
    void stop();
    bool running() const { return running_; }

    // How long a watch waits for the device, and leaves a port alone. The tests shorten them.
    int timeout_ms = TIMEOUT_MS;
    int ask_again_ms = ASK_AGAIN_MS;

private:
    class Look;
    struct Outcome;

    void _button_clicked();
    void _start();
    void _look();
    void _look_done(quint64 look_id, const QList<Outcome> &outcomes);
    void _arrive(const QString &port);
    // A port the user named, which the system never lists: a URL is always there to be dialled, a
    // path while its node (or link) exists.
    bool _named_port_present(const QList<PortInfo> &listed) const;
    void _end();

    ReconnectHost &host_;
    const SerialManager &link_;
    FirmwareProof &proof_;
    StatusLine &line_;
    QTimer *look_timer_ = nullptr;
    QFileSystemWatcher *dev_watcher_ = nullptr;
    QElapsedTimer since_start_;
    PortInfo device_;
    QString offered_text_;
    QString last_reason_;
    bool running_ = false;
    // When each port that has stayed listed was asked last, on since_start_; a port that leaves the
    // list leaves this too, so that it is asked at once when it is back.
    QHash<QString, qint64> asked_at_;
    // The look in progress, if any: one at a time. Its number tells its outcome from that of a look
    // ended before.
    std::unique_ptr<Look> look_;
    quint64 look_id_ = 0;
};
