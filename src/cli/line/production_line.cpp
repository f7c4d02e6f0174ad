#include "production_line.h"

#include <QElapsedTimer>

#include "cli_environment.h"
#include "command_run.h"
#include "line_report.h"
#include "line_view.h"
#include "port_probe.h"
#include "port_selection.h"
#include "port_url.h"
#include "terminal_text.h"

namespace {

const QString DEV = QStringLiteral("/dev");

QString key_of(const DeviceTarget &target)
{
    return LineReport::record_key(target.port, target.info.serial_number);
}

} // namespace

ProductionLine::ProductionLine(CommandRun &run, const line_board::Plan &plan, LineReport *report, LineView &view)
    : run_(run), plan_(plan), report_(report), view_(view)
{}

ProductionLine::~ProductionLine()
{
    for (auto &[key, board] : boards_) {
        if (board.thread)
            board.thread->wait();
    }
}

QStringList ProductionLine::watched_folders() const
{
    if (run_.invocation.all)
        return run_.environment.device_folders;
    QStringList folders{DEV};
    for (const QString &name : run_.invocation.ports) {
        if (PortUrl::is_url(name))
            continue;
        const QString folder = port_selection::watched_directory(name);
        if (!folders.contains(folder))
            folders.append(folder);
    }
    return folders;
}

QList<DeviceTarget> ProductionLine::look()
{
    return run_.invocation.all ? look_at_system() : look_at_patterns();
}

QList<DeviceTarget> ProductionLine::look_at_patterns()
{
    QStringList paths;
    for (const QString &name : run_.invocation.ports) {
        // A port on another machine is there as far as the line can tell; its link says otherwise.
        if (PortUrl::is_url(name))
            paths.append(name);
        else
            paths += port_selection::matches(name);
    }
    // What a path stands for is known from the look before while it points to the same device;
    // a new one gets the system's serial number, so the list is read only then.
    QHash<QString, DeviceTarget> now;
    QList<PortInfo> listed;
    bool read_list = false;
    QHash<QString, QString> node_of;
    for (const QString &path : paths) {
        if (!node_of.contains(path))
            node_of.insert(path, device_node(path));
    }
    QHash<QString, QString> names;
    QList<DeviceTarget> present;
    for (const QString &path : paths) {
        const QString node = node_of.value(path);
        if (names.contains(node))
            continue;
        // A device keeps the name it was first seen under while that still names it: a second
        // name that appears later (a link made after the node, in another pattern) is the same
        // board, which must not be opened twice.
        const auto earlier = names_.constFind(node);
        const QString name = earlier != names_.constEnd() && node_of.value(*earlier) == node ? *earlier : path;
        names.insert(node, name);
        const QString seen_key = name + QLatin1Char('\n') + node;
        DeviceTarget target;
        if (matched_.contains(seen_key)) {
            target = matched_.value(seen_key);
        } else {
            if (!read_list) {
                listed = run_.environment.port_source ? run_.environment.port_source() : QList<PortInfo>();
                read_list = true;
            }
            target = describe_target(listed, name);
        }
        now.insert(seen_key, target);
        present.append(target);
    }
    matched_ = now;
    names_ = names;
    return present;
}

QList<DeviceTarget> ProductionLine::look_at_system()
{
    const QList<PortInfo> listed = run_.environment.port_source ? run_.environment.port_source() : QList<PortInfo>();
    QSet<QString> names;
    QList<PortInfo> to_probe;
    QList<DeviceTarget> present;
    for (const PortInfo &info : listed) {
        names.insert(info.name);
        const DeviceTarget target{info.name, info, true};
        // A board the line knows needs no probe: its own run opens it (and may have it open now).
        if (boards_.count(key_of(target)) > 0 || stations_.contains(info.name)) {
            present.append(target);
            continue;
        }
        if (!not_stations_.contains(info.name))
            to_probe.append(info);
    }
    probe_again_ = false;
    for (const ProbeResult &probe : probe_ports(to_probe, run_.environment.interrupts)) {
        if (probe.is_station()) {
            stations_.insert(probe.info.name);
            present.append(DeviceTarget{probe.info.name, probe.info, true});
        } else if (!probe.opened) {
            // Busy for a moment (ModemManager probes a new port too): asked again soon.
            probe_again_ = true;
        } else {
            not_stations_.insert(probe.info.name);
        }
    }
    stations_.intersect(names);
    not_stations_.intersect(names);
    return present;
}

void ProductionLine::update(const QList<DeviceTarget> &present)
{
    QHash<QString, DeviceTarget> by_key;
    for (const DeviceTarget &target : present) {
        const QString key = key_of(target);
        if (!by_key.contains(key))
            by_key.insert(key, target);
    }
    // A board the line knows keeps its port while that is there: another port with its serial
    // number is a second board, whatever the order of the names.
    QSet<QString> ports;
    for (const DeviceTarget &target : present) {
        ports.insert(target.port);
        const QString key = key_of(target);
        const auto known = boards_.find(key);
        if (known != boards_.end() && known->second.target.port == target.port)
            by_key.insert(key, target);
    }
    twins_.intersect(ports);
    QSet<QString> appeared;
    for (auto &[key, board] : boards_) {
        const bool there = by_key.contains(key);
        if (there && !board.present)
            appeared.insert(key);
        if (!there)
            board.absent_since_start = true;
        board.present = there;
    }
    const QString again = QStringLiteral(" (--again serves it again)");
    for (const DeviceTarget &target : present) {
        const QString key = key_of(target);
        if (by_key.value(key).port != target.port) {
            refuse_twin(target, by_key.value(key));
            continue;
        }
        const auto it = boards_.find(key);
        if (it == boards_.end()) {
            Board &board = boards_[key];
            board.present = true;
            if (report_ && report_->passed().contains(key) && !run_.invocation.again) {
                board.target = target;
                board.state = State::Skipped;
                view_.skipped(target, QStringLiteral("it passed in %1").arg(report_->path()) + again);
                continue;
            }
            serve(key, board, target);
            continue;
        }
        Board &board = it->second;
        switch (board.state) {
        case State::Serving:
            break;
        case State::Done:
        case State::Skipped:
            if (!appeared.contains(key))
                break;
            if (run_.invocation.again)
                serve(key, board, target);
            else
                view_.skipped(target,
                              (board.state == State::Done ? QStringLiteral("served already in this run")
                                                          : QStringLiteral("it passed in %1").arg(report_->path()))
                                  + again);
            break;
        case State::Lost:
            // Gone and back since its run began: a board plugged in again, served from the start.
            if (appeared.contains(key) || board.absent_since_start)
                serve(key, board, target);
            break;
        }
    }
}

void ProductionLine::refuse_twin(const DeviceTarget &twin, const DeviceTarget &first)
{
    // Said once while it stays plugged in.
    if (twins_.contains(twin.port))
        return;
    twins_.insert(twin.port);
    line_board::Step step;
    step.name = QLatin1String(line_board::SERIAL_STEP);
    step.status = exit_status::FAILED;
    step.error = QStringLiteral("same serial number %1 as %2, not served").arg(twin.info.serial_number, first.port);
    line_board::Record record;
    record.time = QDateTime::currentDateTimeUtc();
    record.port = twin.port;
    record.serial = twin.info.serial_number;
    record.steps.append(step);
    record.status = step.status;
    view_.not_served(twin, step.error);
    // Counted as failed, but kept out of the report: there its serial number is the other board's.
    records_.append(record);
    worst_ = std::max(worst_, record.status);
    view_.finished(record);
}

void ProductionLine::serve(const QString &key, Board &board, const DeviceTarget &target)
{
    if (board.thread) {
        board.thread->wait();
        board.thread.reset();
    }
    board.target = target;
    board.state = State::Serving;
    board.absent_since_start = false;
    view_.found(target);
    board.thread.reset(QThread::create([this, key, target] {
        const line_board::Record record = line_board::serve(target, plan_, run_.environment, run_.output, view_);
        {
            const std::lock_guard<std::mutex> lock(finished_mutex_);
            finished_.emplace_back(key, record);
        }
        watch_.wake();
    }));
    board.thread->start();
}

void ProductionLine::collect_finished()
{
    std::vector<std::pair<QString, line_board::Record>> done;
    {
        const std::lock_guard<std::mutex> lock(finished_mutex_);
        done.swap(finished_);
    }
    for (const auto &[key, record] : done) {
        Board &board = boards_.at(key);
        if (board.thread) {
            board.thread->wait();
            board.thread.reset();
        }
        if (record.status == exit_status::NO_LINK && !run_.environment.interrupts.fired()) {
            board.state = State::Lost;
            board.last = record;
            view_.lost(record);
            continue;
        }
        board.state = State::Done;
        keep(record);
    }
}

void ProductionLine::keep(line_board::Record record)
{
    if (report_) {
        record.report_error = report_->append(record.to_json());
        if (!record.report_error.isEmpty())
            run_.output.err_line(QLatin1String(command_line::PROGRAM) + QStringLiteral(": cannot write the report: ")
                                 + terminal_text::printable(record.report_error));
    }
    records_.append(record);
    worst_ = std::max(worst_, record.status);
    // A board the report lacks is served again by the next run that reads it: this run has not
    // done all it was asked.
    if (!record.report_error.isEmpty())
        worst_ = std::max(worst_, int(exit_status::FAILED));
    view_.finished(record);
}

int ProductionLine::run()
{
    InterruptHub &interrupts = run_.environment.interrupts;
    const InterruptHub::Registered wake(interrupts, [this] { watch_.wake(); });
    view_.watching(run_.invocation.all ? QStringLiteral("the system's serial ports")
                                       : run_.invocation.ports.join(QLatin1Char(' ')));
    QElapsedTimer since_look;
    while (!interrupts.fired()) {
        // Armed before the look, so that nothing that changes meanwhile goes unseen; again after
        // it, for a folder that has appeared.
        watch_.watch(watched_folders());
        update(look());
        since_look.start();
        watch_.watch(watched_folders());
        const int timeout = probe_again_ ? PROBE_RETRY_MS : watch_.ok() ? -1 : LOOK_INTERVAL_MS;
        watch_.wait(timeout);
        collect_finished();
        while (!interrupts.fired() && since_look.elapsed() < LOOK_INTERVAL_MS) {
            watch_.wait(int(LOOK_INTERVAL_MS - since_look.elapsed()));
            collect_finished();
        }
    }
    // The boards under way end by the interrupt: no APPLY goes out after it.
    for (auto &[key, board] : boards_) {
        if (board.thread)
            board.thread->wait();
    }
    collect_finished();
    for (auto &[key, board] : boards_) {
        if (board.state == State::Lost)
            keep(board.last);
    }
    view_.close();
    view_.summary(records_);
    return worst_;
}
