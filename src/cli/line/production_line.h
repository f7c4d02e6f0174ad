#pragma once

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QThread>
#include <map>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "folder_watch.h"
#include "line_board.h"

class CommandRun;
class LineReport;
class LineView;

// zelvo-cli line: watches for boards and serves each new one on a thread of its own while it
// goes on watching, until Ctrl-C. A board is known by its USB serial number (or its port): it
// may vanish and come back while it is served (its reboot after APPLY) without being a new
// board; one lost before its record is written is served again from the start when it comes
// back; one whose record was written in this run, or that passed in the report given, is
// skipped unless --again asks for it (then when it is plugged in again).
class ProductionLine
{
public:
    // Looks happen when a watched folder changes, at most every LOOK_INTERVAL_MS.
    static constexpr int LOOK_INTERVAL_MS = 500;
    // A port that could not be opened for its probe (busy for a moment, say) is asked again so
    // often while it is listed.
    static constexpr int PROBE_RETRY_MS = 1000;

    ProductionLine(CommandRun &run, const line_board::Plan &plan, LineReport *report, LineView &view);
    ~ProductionLine();
    ProductionLine(const ProductionLine &) = delete;
    ProductionLine &operator=(const ProductionLine &) = delete;

    // Serves boards until the interrupt, then lets those under way end; the worst status of the
    // boards served (0 when every one passed, or none came).
    int run();

private:
    enum class State { Serving, Done, Skipped, Lost };
    struct Board
    {
        DeviceTarget target;
        State state = State::Serving;
        // Matched by the latest look.
        bool present = false;
        // Seen gone at some look since its latest run started.
        bool absent_since_start = false;
        std::unique_ptr<QThread> thread;
        // The latest run's record, kept while the board is lost.
        line_board::Record last;
    };

    // The boards there now: matched by the patterns, or on the system's ports that a
    // StationZelvo answers on (--all).
    QList<DeviceTarget> look();
    QList<DeviceTarget> look_at_patterns();
    QList<DeviceTarget> look_at_system();
    QStringList watched_folders() const;
    void update(const QList<DeviceTarget> &present);
    // A board whose USB serial number another board has (`first`) is told and counted as failed,
    // never served: the report, the inventory and --wait all tell boards apart by that number.
    void refuse_twin(const DeviceTarget &twin, const DeviceTarget &first);
    void serve(const QString &key, Board &board, const DeviceTarget &target);
    void collect_finished();
    void keep(line_board::Record record);

    CommandRun &run_;
    const line_board::Plan &plan_;
    LineReport *report_;
    LineView &view_;
    FolderWatch watch_;
    std::map<QString, Board> boards_;
    std::mutex finished_mutex_;
    std::vector<std::pair<QString, line_board::Record>> finished_;
    QList<line_board::Record> records_;
    int worst_ = exit_status::OK;
    // Patterns: what each path matched at the latest look stood for, and the name each device
    // node went by.
    QHash<QString, DeviceTarget> matched_;
    QHash<QString, QString> names_;
    // The ports told as a second board with another's serial number, while they stay.
    QSet<QString> twins_;
    // --all: the ports probed while they stay listed, and those to ask again.
    QSet<QString> stations_;
    QSet<QString> not_stations_;
    bool probe_again_ = false;
};
