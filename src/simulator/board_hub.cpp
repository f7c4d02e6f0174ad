#include "board_hub.h"

#include <algorithm>

#include "by_id_directory.h"
#include "simulated_device.h"

BoardHub::BoardHub(const Plan &plan, Prepare prepare, Say say, ByIdDirectory *links)
    : plan_(plan), prepare_(std::move(prepare)), say_(std::move(say)), links_(links)
{}

BoardHub::~BoardHub()
{
    // Each line hangs up before its link goes, as a pulled cable does before udev notices.
    for (auto &[number, board] : plugged_) {
        board.device.reset();
        drop_link(board);
    }
}

QString BoardHub::serial_number(int number)
{
    // Four digits is a minimum width: 7 gives SIM0007, 12345 gives SIM12345.
    return QStringLiteral("SIM%1").arg(number, 4, 10, QLatin1Char('0'));
}

void BoardHub::start(Clock::time_point now)
{
    changes_.clear();
    next_ = 0;
    for (int board = 1; board <= plan_.count; ++board) {
        // With plug_every 2 s and unplug_after 3 s, board 2 goes in at 2 s and leaves at 5 s.
        // Without plug_every all boards go in at once.
        const Clock::time_point plugged = now + plan_.plug_every.value_or(Clock::duration::zero()) * (board - 1);
        changes_.push_back({plugged, true, board});
        if (plan_.unplug_after)
            changes_.push_back({plugged + *plan_.unplug_after, false, board});
    }
    // At the same moment a board leaves the hub before the next one is put in.
    std::stable_sort(changes_.begin(), changes_.end(),
                     [](const Change &a, const Change &b) { return a.at != b.at ? a.at < b.at : (!a.plug && b.plug); });
}

bool BoardHub::advance(Clock::time_point now, QString *error)
{
    for (; next_ < changes_.size() && changes_[next_].at <= now; ++next_) {
        const Change &change = changes_[next_];
        if (!change.plug) {
            unplug(change.board);
        } else if (!plug(change.board, error)) {
            // Step past the failed plug, so that a later call goes on with the next change instead
            // of trying this one again.
            ++next_;
            return false;
        }
    }
    return true;
}

bool BoardHub::plug(int number, QString *error)
{
    Board board;
    board.serial = serial_number(number);
    board.device = std::make_unique<SimulatedDevice>();
    prepare_(*board.device, board.serial);
    if (!board.device->start()) {
        *error = QStringLiteral("Cannot open a pseudo-terminal");
        return false;
    }
    board.path = board.device->port_path();
    QString line = QStringLiteral("Simulated StationZelvo on %1, serial number %2").arg(board.path, board.serial);
    if (links_) {
        const QString link = links_->add(board.serial, board.path, error);
        if (link.isEmpty())
            return false;
        line += QStringLiteral(", link %1").arg(link);
    }
    // Stored only once device and link are up; on an earlier return the local board takes its
    // device with it.
    plugged_.emplace(number, std::move(board));
    say_(line);
    return true;
}

void BoardHub::unplug(int number)
{
    const auto it = plugged_.find(number);
    // A board whose plug failed still has its unplug in the list.
    if (it == plugged_.end())
        return;
    Board &board = it->second;
    board.device->hang_up();
    drop_link(board);
    say_(QStringLiteral("Unplugged %1, serial number %2").arg(board.path, board.serial));
    plugged_.erase(it);
}

void BoardHub::drop_link(const Board &board)
{
    if (links_)
        links_->remove(board.serial);
}

QStringList BoardHub::take_hang_ups()
{
    QStringList paths;
    for (auto &[number, board] : plugged_) {
        // The flag makes each hang-up reported once; the board itself stays in plugged_ until its
        // unplug.
        if (!board.hung_up && board.device->is_hung_up()) {
            board.hung_up = true;
            drop_link(board);
            paths.append(board.path);
        }
    }
    return paths;
}

std::optional<BoardHub::Clock::time_point> BoardHub::next_change() const
{
    if (next_ >= changes_.size())
        return std::nullopt;
    return changes_[next_].at;
}

bool BoardHub::done() const
{
    // False before start(), and for as long as a board without a planned unplug stays in.
    return !changes_.empty() && next_ >= changes_.size() && plugged_.empty();
}

QStringList BoardHub::ports() const
{
    QStringList paths;
    for (const auto &[number, board] : plugged_) {
        if (!board.hung_up)
            paths.append(board.path);
    }
    return paths;
}
