// Figures of zelvo-cli line against simulated boards that answer at once: the time from the start
// until every board's record is written, with 1, 8 and 32 boards plugged in at once (the curve
// against one board), the tool's CPU time per board, and what watching a pattern costs while
// nothing is plugged in. Each board gets a 64 KiB image with --fast and reboots for 0.5 s. The tool
// runs as a child process, so its CPU time is its own; the boards are served from this process, on
// the same cores (run the whole under `taskset -c 0-3` to hold both to four).
//
//   bench-line [--runs N] [--watch-seconds S]   N rounds of each board count (default 5), medians
//                                               and their 95 % intervals taken; S seconds of
//                                               watching (default 20)
#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QTextStream>
#include <QThread>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

#include "bench_stats.h"
#include "bench_table.h"
#include "cli_rig.h"
#include "process_stats.h"
#include "simulated_device.h"
#include "tool_process.h"

namespace {

using bench_stats::Interval;
using bench_table::interval_text;
using bench_table::pass_or_miss;
using bench_table::row;

constexpr int IMAGE_SIZE = 64 * 1024;
constexpr int REBOOT_SILENCE_MS = 500;
const std::vector<int> BOARD_COUNTS{1, 8, 32};
constexpr double TARGET_RATIO_8 = 1.1;
constexpr double TARGET_RATIO_32 = 1.5;
constexpr double TARGET_WATCH_PERCENT = 0.5;
constexpr int DEFAULT_RUNS = 5;
constexpr int DEFAULT_WATCH_S = 20;
// What a round may take before it counts as failed.
constexpr int ROUND_LIMIT_MS = 120000;
// Before the watching is measured: the tool's start and its first look.
constexpr int WATCH_SETTLE_MS = 1000;

struct Round
{
    bool ok = false;
    double wall_s = 0;
    double cpu_s = 0;
};

pid_t spawn_tool(const QStringList &arguments)
{
    return tool_process::spawn(ZELVO_CLI_BIN, arguments);
}

// Ends the line as a person does, by Ctrl-C; its exit status and CPU time.
bool end_tool(pid_t pid, double *cpu_s)
{
    ::kill(pid, SIGINT);
    return tool_process::reap(pid, cpu_s);
}

// Records in the report, and how many of them passed.
std::pair<int, int> records(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {0, 0};
    const QByteArray text = file.readAll();
    return {int(text.count('\n')), int(text.count("\"status\":0"))};
}

// `count` boards plugged in at once (their links made before the line starts); the time until
// every one's record is written.
Round line_round(const QString &image_path, int count)
{
    Round round;
    QTemporaryDir hub;
    QTemporaryDir files;
    std::deque<SimulatedDevice> boards(static_cast<size_t>(count));
    int n = 0;
    for (SimulatedDevice &board : boards) {
        board.set_reboot_silence_ms(REBOOT_SILENCE_MS);
        // Nothing reads the requests back: the board as zelvo-sim runs it.
        board.set_request_log(false);
        if (!board.start())
            return round;
        const QString link = hub.filePath(QString("usb-Zelvo_StationZelvo_B%1-if00").arg(++n, 4, 10, QChar('0')));
        if (!QFile::link(board.port_path(), link))
            return round;
    }
    const QString report = files.filePath("line.jsonl");
    const long long start = process_stats::monotonic_ns();
    const pid_t pid = spawn_tool(
        {"line", "-p", hub.filePath("usb-*"), "--image", image_path, "--fast", "--wait", "30", "--report", report});
    if (pid < 0)
        return round;
    std::pair<int, int> written{0, 0};
    while (written.first < count && process_stats::monotonic_ns() - start < ROUND_LIMIT_MS * 1000000LL) {
        QThread::msleep(5);
        written = records(report);
    }
    round.wall_s = double(process_stats::monotonic_ns() - start) / 1e9;
    const bool ended = end_tool(pid, &round.cpu_s);
    round.ok = ended && written.first == count && written.second == count;
    return round;
}

long long process_ticks(pid_t pid)
{
    QFile stat(QString("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    // The fields after the command's name, which is in parentheses: utime and stime are the 12th
    // and 13th of them.
    const QByteArray text = stat.readAll();
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    return fields.size() > 12 ? fields[11].toLongLong() + fields[12].toLongLong() : -1;
}

// Percent of one core that the line takes while it watches a pattern over an empty folder.
double watch_percent(const QString &image_path, int watch_s)
{
    QTemporaryDir hub;
    const pid_t pid = spawn_tool({"line", "-p", hub.filePath("usb-*"), "--image", image_path, "--fast"});
    if (pid < 0)
        return -1;
    QThread::msleep(WATCH_SETTLE_MS);
    const long long before = process_ticks(pid);
    const long long start = process_stats::monotonic_ns();
    QThread::sleep(static_cast<unsigned long>(watch_s));
    const long long after = process_ticks(pid);
    const double wall_s = double(process_stats::monotonic_ns() - start) / 1e9;
    double cpu_s = 0;
    const bool ended = end_tool(pid, &cpu_s);
    if (!ended || before < 0 || after < 0)
        return -1;
    return double(after - before) / double(::sysconf(_SC_CLK_TCK)) / wall_s * 100.0;
}

int usable_cores()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    return sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : -1;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    int runs = DEFAULT_RUNS;
    int watch_s = DEFAULT_WATCH_S;
    for (int i = 1; i < argc; i += 2) {
        const int value = i + 1 < argc ? std::atoi(argv[i + 1]) : 0;
        if (std::strcmp(argv[i], "--runs") == 0 && value > 0) {
            runs = value;
        } else if (std::strcmp(argv[i], "--watch-seconds") == 0 && value > 0) {
            watch_s = value;
        } else {
            std::fprintf(stderr, "usage: bench-line [--runs N] [--watch-seconds S]\n");
            return 2;
        }
    }
    QTextStream out(stdout);
    QTemporaryDir dir;
    const QString image_path = dir.filePath("64k.bin");
    if (!write_file(image_path, image_with_version(IMAGE_SIZE, 2, 1, 0))) {
        out << "Cannot write " << image_path << "\n";
        return 1;
    }
    out << "running on " << usable_cores() << " cores\n";

    // The counts in alternate rounds, so that each meets the same load.
    std::vector<std::vector<double>> walls(BOARD_COUNTS.size());
    std::vector<std::vector<double>> cpus(BOARD_COUNTS.size());
    bool all_ok = true;
    for (int r = 0; r < runs; ++r) {
        for (size_t c = 0; c < BOARD_COUNTS.size(); ++c) {
            const Round round = line_round(image_path, BOARD_COUNTS[c]);
            all_ok = all_ok && round.ok;
            walls[c].push_back(round.wall_s);
            cpus[c].push_back(round.cpu_s / BOARD_COUNTS[c]);
            out << "round " << r + 1 << ", " << BOARD_COUNTS[c] << " board(s): " << round.wall_s << " s, "
                << round.cpu_s << " s CPU" << (round.ok ? "" : " (FAILED)") << "\n";
            out.flush();
        }
    }
    const double watching = watch_percent(image_path, watch_s);
    all_ok = all_ok && watching >= 0;

    out << "\n";
    for (size_t c = 0; c < BOARD_COUNTS.size(); ++c) {
        const Interval wall = bench_stats::median_interval(walls[c]);
        // Each round's count against the one board of the same round.
        const Interval ratio_interval = bench_stats::paired_ratio_interval(walls[c], walls[0]);
        const double ratio = ratio_interval.median;
        const int count = BOARD_COUNTS[c];
        const double target = count == 8 ? TARGET_RATIO_8 : count == 32 ? TARGET_RATIO_32 : 0;
        row(out, QString("zelvo-cli line, %1 board(s) plugged at once, until every record is written").arg(count),
            interval_text(wall, 2, " s")
                + (c == 0 ? QString() : ", " + interval_text(ratio_interval, 2, " × one board")),
            target > 0 ? QString("≤ %1 × one board").arg(target, 0, 'f', 1) : QString("—"),
            target > 0 ? pass_or_miss(all_ok && ratio <= target) : "—");
        row(out, QString("zelvo-cli line, its CPU time per board, %1 board(s)").arg(count),
            interval_text(bench_stats::median_interval(cpus[c]), 3, " s"), "—", "—");
    }
    row(out, QString("zelvo-cli line watching a pattern, nothing plugged in (%1 s)").arg(watch_s),
        QString("%1 % of a core").arg(watching, 0, 'f', 3), QString("< %1 %").arg(TARGET_WATCH_PERCENT),
        pass_or_miss(watching >= 0 && watching < TARGET_WATCH_PERCENT));
    out << (all_ok ? "" : "\nSome rounds FAILED: their figures do not count.\n");
    return all_ok ? 0 : 1;
}
