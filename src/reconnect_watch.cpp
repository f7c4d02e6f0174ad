#include "reconnect_watch.h"

#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QPushButton>
#include <QStringList>
#include <QThread>
#include <QTimer>
#include <utility>

#include "config_manager.h"
#include "device_type.h"
#include "main_window.h"
#include "port_identity.h"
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
            const Outcome outcome = look_at(ports);
            // Dropped with the watch if it is gone by then.
            QMetaObject::invokeMethod(
                watch, [watch, id, outcome] { watch->_look_done(id, outcome); }, Qt::QueuedConnection);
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
    // The port is closed again before the outcome goes out, so the window's connect finds it free.
    Outcome look_at(const QStringList &ports)
    {
        Outcome outcome;
        for (const QString &port : ports) {
            if (client_.is_cancelled())
                break;
            outcome = Outcome{Outcome::NoAnswer, port, {}};
            if (!link_.connect(port)) {
                outcome = Outcome{Outcome::NotOpened, port, link_.connect_error};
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
            if (outcome.kind == Outcome::Found)
                break;
        }
        return outcome;
    }

    SerialManager link_;
    ConfigManager client_{link_};
    std::unique_ptr<QThread> thread_;
};

ReconnectWatch::ReconnectWatch(MainWindow &window, StatusLine &line) : QObject(&window), window_(window), line_(line)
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
    since_start_.start();
    //: The status bar's button while the window waits for a device to come back: stops waiting
    line_.hold_action(tr("Cancel"));
    line_.show_text(status_texts::waiting_for(device_.name));
    if (QFileInfo(DEV_DIR).isDir())
        dev_watcher_->addPath(DEV_DIR);
    look_timer_->start();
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
    QStringList ports;
    for (const PortInfo &port : port_identity::ports_of(device_, window_.serial_manager.get_port_infos()))
        ports.append(port.name);
    if (ports.isEmpty()) {
        last_reason_ = status_texts::not_listed();
        return;
    }
    look_ = std::make_unique<Look>(this, ++look_id_, ports);
}

void ReconnectWatch::_look_done(quint64 look_id, const Outcome &outcome)
{
    if (look_id != look_id_)
        return;
    look_.reset();
    if (!running_)
        return;
    switch (outcome.kind) {
    case Outcome::Found:
        _arrive(outcome.port);
        return;
    case Outcome::NotOpened:
    case Outcome::LinkFailed:
        last_reason_ = outcome.detail;
        break;
    case Outcome::NoAnswer:
        last_reason_ = status_texts::no_type_answer();
        break;
    case Outcome::OtherType:
        last_reason_ = status_texts::reports_type(outcome.detail);
        break;
    }
    // At the time limit the next look gives up; until then the timer or /dev brings it.
}

void ReconnectWatch::_arrive(const QString &port)
{
    // The list as the refresh button fills it; the device must be in it to be chosen.
    window_.refresh_btn->click();
    const int index = window_.port_combo->findText(port);
    if (index < 0) {
        last_reason_ = status_texts::not_listed();
        return;
    }
    _end();
    window_.port_combo->setCurrentIndex(index);
    // The window's own connect sequence, in full, as the Connect button runs it.
    window_.connect_btn->click();
}

void ReconnectWatch::_end()
{
    running_ = false;
    look_timer_->stop();
    if (!dev_watcher_->directories().isEmpty())
        dev_watcher_->removePaths(dev_watcher_->directories());
    look_.reset();
    ++look_id_;
    line_.release_action();
}
