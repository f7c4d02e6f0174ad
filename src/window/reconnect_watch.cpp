#include "reconnect_watch.h"

#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QStringList>
#include <QThread>
#include <QTimer>
#include <iterator>
#include <utility>

#include "config_manager.h"
#include "device_type.h"
#include "firmware_proof.h"
#include "port_identity.h"
#include "port_url.h"
#include "serial_manager.h"
#include "status_line.h"
#include "status_texts.h"

namespace {

// Where the system makes and removes device nodes: a change there may be the device coming back.
const QString DEV_DIR = QStringLiteral("/dev");

QString reconnect_text()
{
    //: The status bar's button beside "Device rebooting" and the like: waits for the device, then connects
    return ReconnectWatch::tr("Reconnect when back");
}

} // namespace

struct ReconnectWatch::Outcome
{
    enum Kind { Found, NotOpened, NoAnswer, OtherType, LinkFailed };
    Kind kind = NoAnswer;
    QString port;
    // The system's or the link's reason, or the type the device reported (as shown: masked).
    QString detail;
};

// One look at the device's listed ports, on a thread of its own. Its link and client belong to
// it alone, with no trace and no console, so nothing of it shows; the window's link is not touched.
class ReconnectWatch::Look
{
public:
    Look(ReconnectWatch *watch, quint64 id, const QStringList &ports)
    {
        link_.console = {};
        client_.console = {};
        // A QThread rather than a std::thread: the port's notifiers need one, even unused.
        thread_.reset(QThread::create([this, watch, id, ports] {
            const QList<Outcome> outcomes = look_at(ports);
            // Dropped with the watch if it is gone by then.
            QMetaObject::invokeMethod(
                watch, [watch, id, outcomes] { watch->_look_done(id, outcomes); }, Qt::QueuedConnection);
        }));
        thread_->start();
    }
    // Ends the type query's wait within 0.1 s.
    ~Look()
    {
        client_.cancel();
        thread_->wait();
    }
    Look(const Look &) = delete;
    Look &operator=(const Look &) = delete;

private:
    // One outcome for each port it came to, up to the device's. The port is closed again before
    // the outcomes go out, so the window's connect finds it free.
    QList<Outcome> look_at(const QStringList &ports)
    {
        QList<Outcome> outcomes;
        for (const QString &port : ports) {
            if (client_.is_cancelled())
                break;
            Outcome outcome{Outcome::NoAnswer, port, {}};
            if (!link_.connect(port)) {
                outcomes.append(Outcome{Outcome::NotOpened, port, link_.connect_error});
                continue;
            }
            try {
                const DeviceText type = client_.query_text(device_vocabulary::DEVICE_KEY);
                if (type.text() == SUPPORTED_DEVICE_TYPE)
                    outcome.kind = Outcome::Found;
                else if (!type.isEmpty())
                    outcome = Outcome{Outcome::OtherType, port, client_.shown(type)};
            } catch (const SerialError &e) {
                outcome = Outcome{Outcome::LinkFailed, port, e.text()};
            }
            link_.disconnect();
            outcomes.append(outcome);
            if (outcome.kind == Outcome::Found)
                break;
        }
        return outcomes;
    }

    SerialManager link_;
    ConfigManager client_{link_};
    std::unique_ptr<QThread> thread_;
};

ReconnectWatch::ReconnectWatch(ReconnectHost &host, const SerialManager &link, FirmwareProof &proof, StatusLine &line,
                               QObject *parent)
    : QObject(parent), host_(host), link_(link), proof_(proof), line_(line)
{
    setObjectName(QStringLiteral("reconnect_watch"));
    look_timer_ = new QTimer(this);
    look_timer_->setInterval(LOOK_INTERVAL_MS);
    connect(look_timer_, &QTimer::timeout, this, &ReconnectWatch::_look);
    dev_watcher_ = new QFileSystemWatcher(this);
    connect(dev_watcher_, &QFileSystemWatcher::directoryChanged, this, &ReconnectWatch::_look);
    connect(&line_, &StatusLine::action_clicked, this, &ReconnectWatch::_button_clicked);
}

// Defined here, where Look is complete; a look still running is ended first.
ReconnectWatch::~ReconnectWatch() = default;

void ReconnectWatch::offer(const QString &text, const PortInfo &device)
{
    if (running_)
        _end();
    device_ = device;
    offered_text_ = text;
    line_.offer(text, reconnect_text());
}

void ReconnectWatch::stop()
{
    if (!running_)
        return;
    _end();
    line_.offer(offered_text_, reconnect_text());
}

void ReconnectWatch::_button_clicked()
{
    if (running_)
        stop();
    else
        _start();
}

void ReconnectWatch::_start()
{
    running_ = true;
    last_reason_ = status_texts::not_listed();
    asked_at_.clear();
    since_start_.start();
    //: The status bar's button while the window waits for a device to come back: stops waiting
    line_.hold_action(tr("Cancel"));
    line_.show_text(status_texts::waiting_for(device_.name));
    const bool url = PortUrl::is_url(device_.name);
    if (!url && QFileInfo(DEV_DIR).isDir())
        dev_watcher_->addPath(DEV_DIR);
    look_timer_->start(url ? URL_LOOK_INTERVAL_MS : LOOK_INTERVAL_MS);
    _look();
}

void ReconnectWatch::_look()
{
    if (!running_ || look_)
        return;
    if (since_start_.elapsed() >= timeout_ms) {
        _end();
        const int seconds = (timeout_ms + 999) / 1000;
        line_.show_text(status_texts::did_not_come_back(device_.name, seconds, last_reason_));
        return;
    }
    const QList<PortInfo> listed = link_.get_port_infos();
    // A device no longer listed has left the bus, as a restart does.
    proof_.ports_listed(listed);
    const QList<PortInfo> candidates = port_identity::ports_to_ask(device_, listed);
    QStringList names;
    for (const PortInfo &port : candidates)
        names.append(port.name);
    if (names.isEmpty() && _named_port_present(listed))
        names.append(device_.name);
    // A port that went is asked at once when it is back: that may be the device.
    for (auto it = asked_at_.begin(); it != asked_at_.end();)
        it = names.contains(it.key()) ? std::next(it) : asked_at_.erase(it);
    if (names.isEmpty()) {
        last_reason_ = status_texts::not_listed();
        return;
    }
    QStringList due;
    const qint64 now = since_start_.elapsed();
    for (const QString &name : names) {
        const auto asked = asked_at_.constFind(name);
        // A URL names the station itself, not a port another device may sit on: dialled each look.
        if (asked == asked_at_.constEnd() || now - *asked >= ask_again_ms || PortUrl::is_url(name))
            due.append(name);
    }
    if (!due.isEmpty())
        look_ = std::make_unique<Look>(this, ++look_id_, due);
}

void ReconnectWatch::_look_done(quint64 look_id, const QList<Outcome> &outcomes)
{
    if (look_id != look_id_)
        return;
    look_.reset();
    if (!running_)
        return;
    const qint64 now = since_start_.elapsed();
    for (const Outcome &outcome : outcomes) {
        // A port that would not open was not asked, and the device's is taken unless it left the
        // list meanwhile: the next look tries either again.
        if (outcome.kind != Outcome::NotOpened && outcome.kind != Outcome::Found)
            asked_at_.insert(outcome.port, now);
        switch (outcome.kind) {
        case Outcome::Found:
            _arrive(outcome.port);
            return;
        case Outcome::NotOpened:
            last_reason_ = outcome.detail;
            break;
        case Outcome::LinkFailed:
            last_reason_ = outcome.detail;
            proof_.seen_gone(device_);
            break;
        case Outcome::NoAnswer:
            last_reason_ = status_texts::no_type_answer();
            proof_.seen_gone(device_);
            break;
        case Outcome::OtherType:
            last_reason_ = status_texts::reports_type(outcome.detail);
            break;
        }
    }
    // At the time limit the next look gives up; until then the timer or /dev brings it.
}

bool ReconnectWatch::_named_port_present(const QList<PortInfo> &listed) const
{
    for (const PortInfo &port : listed) {
        if (port.name == device_.name)
            return false;
    }
    if (PortUrl::is_url(device_.name))
        return true;
    return host_.named_by_user(device_.name) && QFileInfo::exists(device_.name);
}

void ReconnectWatch::_arrive(const QString &port)
{
    // The device must be in the list to be chosen.
    if (!host_.refresh_ports_listing(port)) {
        last_reason_ = status_texts::not_listed();
        return;
    }
    // Ended first: the connect sequence stops a watch that still runs, and would offer it again.
    _end();
    host_.connect_to(port);
}

void ReconnectWatch::_end()
{
    running_ = false;
    asked_at_.clear();
    look_timer_->stop();
    if (!dev_watcher_->directories().isEmpty())
        dev_watcher_->removePaths(dev_watcher_->directories());
    look_.reset();
    ++look_id_;
    line_.release_action();
}
