#pragma once

#include <QString>
#include <QStringList>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

class ByIdDirectory;
class SimulatedDevice;

// The boards of a zelvo-sim run on their USB hub, as a production line sees them: each board is
// plugged at its time, gets a USB serial number of its own (a board plugged later is another
// board, so another number), is served on its own pseudo-terminal with a by-id link, and is
// unplugged at its time: the line hangs up, the link goes and the pseudo-terminal with it.
class BoardHub
{
public:
    using Clock = std::chrono::steady_clock;

    struct Plan
    {
        // Boards in the whole run.
        int count = 1;
        // None: every board at the start.
        std::optional<Clock::duration> plug_every;
        // None: each board stays until the end.
        std::optional<Clock::duration> unplug_after;
    };
    // Makes a board's device what the command line asks for, before its line opens.
    using Prepare = std::function<void(SimulatedDevice &device, const QString &serial)>;
    // One console line.
    using Say = std::function<void(const QString &line)>;

    // `links`, when given, must outlive the hub.
    BoardHub(const Plan &plan, Prepare prepare, Say say, ByIdDirectory *links = nullptr);
    ~BoardHub();
    BoardHub(const BoardHub &) = delete;
    BoardHub &operator=(const BoardHub &) = delete;

    // The USB serial number of the run's nth board, from 1: SIM0001, SIM0002, ... The same in
    // every run, so a list of serial numbers made for one run fits the next.
    static QString serial_number(int number);

    // Times the plan from `now`; advance() then plugs the first boards.
    void start(Clock::time_point now);
    // Plugs and unplugs, in their order, the boards that are due by `now`. False, with the
    // reason in error, when a board's line or link cannot be made.
    bool advance(Clock::time_point now, QString *error);
    // The lines of boards that hung up by themselves since the last call (a fault option); their
    // links are gone, as after an unplug.
    QStringList take_hang_ups();
    // When the next board is plugged or unplugged; none when no change is left.
    std::optional<Clock::time_point> next_change() const;
    // Every board has been plugged and unplugged again.
    bool done() const;
    // The lines of the boards plugged now, in the order they were plugged.
    QStringList ports() const;

private:
    struct Change
    {
        Clock::time_point at;
        bool plug = true;
        int board = 0;
    };
    struct Board
    {
        QString serial;
        QString path;
        std::unique_ptr<SimulatedDevice> device;
        bool hung_up = false;
    };

    bool plug(int number, QString *error);
    void unplug(int number);
    void drop_link(const Board &board);

    Plan plan_;
    Prepare prepare_;
    Say say_;
    ByIdDirectory *links_ = nullptr;
    // Still to come, in order.
    std::vector<Change> changes_;
    size_t next_ = 0;
    std::map<int, Board> plugged_;
};
