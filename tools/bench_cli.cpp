// Figures of zelvo-cli against simulated devices that answer at once: a 256 KiB upload with --fast
// (against the floor its fixed waits and the device's own answers set) and at the protocol's own
// pace; the host's cost per --fast chunk against the pseudo-terminal's own round trip, taken in the
// same run; the fleet: 64 devices × 1 MiB with --fast against 64 bare pairs (tools/bare_client.cpp
// and tools/bare_device.cpp, the same exchanges without Qt) on the same cores, and as in the field,
// the tool on its cores and the devices on cores of their own, against one device; the CPU time and
// the system calls per chunk exchange of the tool and of the bare client, at 1 and 64 devices; the
// curve (1, 8, 16, 32 and 64 devices); 64 × 64 KiB at the protocol's pace against one; and the
// simulated device's allocations per request. The tool runs as a child process, so its CPU time
// is its own; the simulated devices are served from this process.
//
//   bench-cli [--runs N] [--cores LIST] [--seed N]
//                          N rounds of each fast figure (default 9), medians and their 95 %
//                          intervals taken; the uploads at the protocol's pace, bound by its fixed
//                          waits, run once. LIST (as taskset -c takes it) holds the tool, and
//                          but for the field rows its devices, to those cores; the field rows put the
//                          devices on the others (none left: those rows are skipped). Without it,
//                          all cores. The fleet's rounds run in a random order drawn from the seed.
//   bench-cli --ser2net [--runs N] [--cores LIST]
//                          the same 256 KiB upload through a ser2net of its own on the loopback
//                          (chardelay false), by both URL forms, against the pseudo-terminal
//                          directly in the same rounds, and the time of one exchange each way
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTextStream>
#include <QThread>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <functional>
#include <map>
#include <optional>
#include <poll.h>
#include <random>
#include <sched.h>
#include <sys/resource.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

#include "alloc_count.h"
#include "bench_cli.h"
#include "bench_stats.h"
#include "bench_table.h"
#include "chunk_syscalls.h"
#include "cli_rig.h"
#include "device_frames.h"
#include "device_link.h"
#include "ota_manager.h"
#include "process_stats.h"
#include "ser2net_rig.h"
#include "serial_manager.h"
#include "simulated_device.h"
#include "tool_process.h"

namespace {

namespace df = device_frames;
using bench_stats::Interval;
using bench_stats::median;
using bench_table::interval_text;
using bench_table::pass_or_miss;
using bench_table::row;
using namespace bench_cli;

constexpr int BIG_IMAGE = 256 * 1024;
constexpr int BIG_CHUNKS = BIG_IMAGE / CHUNK_SIZE;
constexpr int CURVE_IMAGE = 1024 * 1024;
constexpr int CURVE_CHUNKS = CURVE_IMAGE / CHUNK_SIZE;
const std::vector<int> CURVE_DEVICES{1, 8, 16, 32, 64};
constexpr int FLEET = 64;
// The small image of the CPU figures: one chunk. The CPU a run takes with it is what the start, the
// fixed waits and the end cost, which the 1 MiB run takes too; the difference is its other chunks'.
constexpr int SMALL_IMAGE = CHUNK_SIZE;
constexpr int PACED_IMAGE = 64 * 1024;
constexpr int PACED_FLEET = 64;
// The fast upload's fixed waits: the tool's quiet start on opening the port, the quiet line before
// INIT and before VERIFY and after VERIFY's OK, and the wait after APPLY.
constexpr double FAST_FIXED_S = DeviceLink::START_QUIET + 2 * OTAManager::FAST_PACE.line_quiet
                                + OTAManager::VERIFY_QUIET + OTAManager::FAST_PACE.apply_delay;
// Allocation figure: the chunks and pings before the count starts, and those counted.
constexpr int ALLOC_WARM_CHUNKS = 64;
constexpr int ALLOC_WARM_PINGS = 20;
constexpr int ALLOC_PINGS = 200;

constexpr double TARGET_FAST_S = 1.0;
constexpr double TARGET_CHUNK_HOST_MS = 0.1;
constexpr double TARGET_FLEET_RATIO = 1.1;
constexpr double TARGET_EXCHANGE_CPU_RATIO = 1.5;
constexpr double TARGET_CHUNK_SYSCALLS = 5;
constexpr double TARGET_PACED_RATIO = 1.01;
constexpr double TARGET_CPU_PERCENT = 5.0;
constexpr int DEFAULT_RUNS = 9;
constexpr const char *STRACE = "/usr/bin/strace";

// Where a run puts the tool (or the bare client) and the devices it flashes. This process, which
// serves the simulated devices, waits with them.
struct Layout
{
    cpu_set_t tool;
    cpu_set_t devices;
};

// --- Runs ----------------------------------------------------------------------------------------

// `count` fresh simulated devices, started on the layout's device cores; none if one would not.
std::optional<std::deque<SimulatedDevice>> start_devices(int count, const Layout &layout, QStringList *ports)
{
    std::optional<std::deque<SimulatedDevice>> devices(std::in_place, static_cast<size_t>(count));
    const HeldTo on(layout.devices);
    for (SimulatedDevice &device : *devices) {
        // Nothing reads the requests back: the device as zelvo-sim runs it.
        device.set_request_log(false);
        if (!device.start())
            return std::nullopt;
        *ports << "-p" << device.port_path();
    }
    return devices;
}

// Uploads `image` to `count` fresh devices at once; ok only when each has the image and applied it.
Run flash(const QString &image_path, const QByteArray &image, int count, bool fast, const Layout &layout)
{
    QStringList ports;
    std::optional<std::deque<SimulatedDevice>> devices = start_devices(count, layout, &ports);
    if (!devices)
        return {};
    QStringList arguments = QStringList{"flash", image_path} + ports;
    if (fast)
        arguments << "--fast";
    const HeldTo waiting(layout.devices);
    Run run = run_child(ZELVO_CLI_BIN, arguments, layout.tool);
    for (const SimulatedDevice &device : *devices)
        run.ok = run.ok && took_image(device, image);
    return run;
}

// The tool's fixed waits with --fast, in milliseconds, as the bare client takes them.
QString bare_waits()
{
    const auto ms = [](double seconds) { return QString::number(qRound(seconds * 1000)); };
    return QStringList{ms(DeviceLink::START_QUIET), ms(OTAManager::FAST_PACE.line_quiet),
                       ms(OTAManager::FAST_PACE.line_quiet), ms(OTAManager::VERIFY_QUIET)}
        .join(',');
}

// The bare device with `count` lines, on the layout's device cores: its pid and the ports, which
// it serves until `*stop_fd` is closed.
struct BareDevices
{
    pid_t pid = -1;
    int stop_fd = -1;
    FILE *said = nullptr;
    QStringList ports;

    bool start(int count, const Layout &layout)
    {
        int in[2];
        int out[2];
        if (::pipe2(in, O_CLOEXEC) != 0)
            return false;
        if (::pipe2(out, O_CLOEXEC) != 0) {
            ::close(in[0]);
            ::close(in[1]);
            return false;
        }
        {
            const HeldTo on(layout.devices);
            pid = tool_process::spawn(ZELVO_BARE_DEVICE_BIN, {QString::number(count)},
                                      tool_process::Fds{in[0], out[1], STDERR_FILENO});
        }
        ::close(in[0]);
        ::close(out[1]);
        stop_fd = in[1];
        said = ::fdopen(out[0], "r");
        if (pid < 0 || !said)
            return false;
        char line[256];
        while (std::fgets(line, sizeof line, said)) {
            const QString text = QString::fromLocal8Bit(line).trimmed();
            if (text == "ready")
                return ports.size() == count;
            ports << text;
        }
        return false;
    }

    // Ends the devices; whether every one took its image and APPLY. Their CPU time in *cpu_s.
    bool finish(double *cpu_s)
    {
        if (stop_fd >= 0)
            ::close(stop_fd);
        stop_fd = -1;
        QByteArray last;
        char line[256];
        while (said && std::fgets(line, sizeof line, said))
            last = QByteArray(line).trimmed();
        if (said)
            std::fclose(said);
        said = nullptr;
        const bool ok = pid > 0 && tool_process::reap(pid, cpu_s);
        pid = -1;
        if (!ok)
            std::fprintf(stderr, "bare-device: %s\n", last.constData());
        return ok;
    }

    ~BareDevices()
    {
        double ignored = 0;
        if (pid > 0)
            finish(&ignored);
    }
};

// The same upload by the bare client to `count` bare devices.
Run flash_bare(const QString &image_path, int count, const Layout &layout)
{
    BareDevices devices;
    if (!devices.start(count, layout))
        return {};
    const HeldTo waiting(layout.devices);
    Run run =
        run_child(ZELVO_BARE_CLIENT_BIN, QStringList{"--waits", bare_waits(), image_path} + devices.ports, layout.tool);
    double device_cpu_s = 0;
    const bool took = devices.finish(&device_cpu_s);
    run.ok = run.ok && took;
    run.device_cpu_s = device_cpu_s;
    return run;
}

// The next bytes of a raw line, awaited by poll() rather than by polling, appended to `answer`;
// false when none came in time or the line is gone.
bool read_more(int fd, QByteArray &answer)
{
    pollfd readable{fd, POLLIN, 0};
    if (::poll(&readable, 1, ANSWER_TIMEOUT_MS) <= 0)
        return false;
    char buffer[256];
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n <= 0)
        return false;
    answer.append(buffer, int(n));
    return true;
}

bool write_request(int fd, const QByteArray &request)
{
    return ::write(fd, request.constData(), size_t(request.size())) == request.size();
}

// One exchange on a raw line: the device's own time from the request to the whole answer.
bool exchange(int fd, const QByteArray &request)
{
    if (!write_request(fd, request))
        return false;
    QByteArray answer;
    int needed = df::HEADER_SIZE;
    while (answer.size() < needed) {
        if (!read_more(fd, answer))
            return false;
        if (answer.size() >= df::HEADER_SIZE)
            needed = df::HEADER_SIZE + df::le16(answer, df::LENGTH_AT);
    }
    return true;
}

// A text exchange on a raw line: the request written, the answer awaited up to its line end.
bool text_exchange(int fd, const QByteArray &request)
{
    if (!write_request(fd, request))
        return false;
    QByteArray answer;
    while (!answer.endsWith('\n')) {
        if (!read_more(fd, answer))
            return false;
    }
    return true;
}

QByteArray le32(quint32 value)
{
    QByteArray bytes(4, '\0');
    for (int i = 0; i < 4; ++i)
        bytes[i] = char((value >> (8 * i)) & 0xFF);
    return bytes;
}

QByteArray chunk_request(const QByteArray &image, int offset)
{
    const int n = qMin(CHUNK_SIZE, int(image.size()) - offset);
    QByteArray payload = le32(quint32(offset));
    payload.append(char(n & 0xFF)).append(char(n >> 8)).append(image.mid(offset, n));
    return df::frame(df::CMD_CHUNK, payload);
}

// A fresh simulated device and a raw line to it, for the figures taken without the tool.
struct RawStation
{
    SimulatedDevice device;
    int fd = -1;

    bool open()
    {
        device.set_request_log(false);
        if (!device.start())
            return false;
        fd = ::open(device.port_path().toLocal8Bit().constData(), O_RDWR | O_NOCTTY);
        if (fd < 0)
            return false;
        termios tio{};
        tcgetattr(fd, &tio);
        cfmakeraw(&tio);
        tcsetattr(fd, TCSANOW, &tio);
        return true;
    }
    ~RawStation()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

// The device's own answer times for an upload on a bare line: all its exchanges (INIT, every
// chunk and VERIFY), and the chunks alone; each answer taken the moment it is complete.
struct Floor
{
    bool ok = false;
    double exchanges_s = 0;
    double chunks_s = 0;
};

Floor device_floor(const QByteArray &image)
{
    Floor floor;
    RawStation station;
    if (!station.open())
        return floor;
    const int fd = station.fd;
    const long long start = process_stats::monotonic_ns();
    bool ok = exchange(fd, df::frame(df::CMD_INIT, le32(quint32(image.size())) + le32(df::image_crc32(image))));
    const long long chunks_start = process_stats::monotonic_ns();
    for (int offset = 0; ok && offset < image.size(); offset += CHUNK_SIZE)
        ok = exchange(fd, chunk_request(image, offset));
    const long long chunks_end = process_stats::monotonic_ns();
    ok = ok && exchange(fd, df::frame(df::CMD_VERIFY));
    floor.exchanges_s = double(process_stats::monotonic_ns() - start) / 1e9;
    floor.chunks_s = double(chunks_end - chunks_start) / 1e9;
    floor.ok = ok;
    return floor;
}

// The simulated device's allocations per request once it has seen a few: for an upload's chunks
// and for pings, counted on every thread but this one (the device's own, its line's), -1 when
// the exchanges failed.
struct Allocations
{
    double per_chunk = -1;
    int chunks = 0;
    double per_ping = -1;
    int pings = 0;
};

Allocations device_allocations(const QByteArray &image)
{
    Allocations result;
    RawStation station;
    if (!station.open())
        return result;
    const int fd = station.fd;
    bool ok = exchange(fd, df::frame(df::CMD_INIT, le32(quint32(image.size())) + le32(df::image_crc32(image))));
    // The requests are built beforehand: this thread's own work is not counted, but it is kept out
    // of the way of the device's.
    std::vector<QByteArray> chunks;
    for (int offset = 0; offset < image.size(); offset += CHUNK_SIZE)
        chunks.push_back(chunk_request(image, offset));
    for (int i = 0; ok && i < ALLOC_WARM_CHUNKS && i < int(chunks.size()); ++i)
        ok = exchange(fd, chunks[size_t(i)]);
    alloc_count::start();
    for (size_t i = ALLOC_WARM_CHUNKS; ok && i < chunks.size(); ++i)
        ok = exchange(fd, chunks[i]);
    const unsigned long long chunk_allocations = alloc_count::stop();
    ok = ok && exchange(fd, df::frame(df::CMD_VERIFY));
    const QByteArray ping = "#ping?;\n";
    for (int i = 0; ok && i < ALLOC_WARM_PINGS; ++i)
        ok = text_exchange(fd, ping);
    alloc_count::start();
    for (int i = 0; ok && i < ALLOC_PINGS; ++i)
        ok = text_exchange(fd, ping);
    const unsigned long long ping_allocations = alloc_count::stop();
    if (!ok)
        return result;
    result.chunks = int(chunks.size()) - ALLOC_WARM_CHUNKS;
    result.per_chunk = double(chunk_allocations) / result.chunks;
    result.pings = ALLOC_PINGS;
    result.per_ping = double(ping_allocations) / result.pings;
    return result;
}

// --- System calls ----------------------------------------------------------------------------------

using chunk_syscalls::ChunkSyscalls;

ChunkSyscalls counted_chunk_syscalls(const QString &trace_path, int devices, int chunks)
{
    QFile trace(trace_path);
    if (!trace.open(QIODevice::ReadOnly))
        return {};
    return chunk_syscalls::count(trace, devices, chunks, CHUNKS_BEGIN, CHUNKS_END);
}

// Runs `program` under strace, following its threads, on the layout's tool cores; the trace's
// file in `trace_path`.
bool traced_run(const char *program, const QStringList &arguments, const cpu_set_t &cores, const QString &trace_path)
{
    return run_child(STRACE, QStringList{"-f", "-qq", "-s", "64", "-o", trace_path, "--", program} + arguments, cores)
        .ok;
}

ChunkSyscalls tool_syscalls(const QString &image_path, const QByteArray &image, int count, const Layout &layout,
                            const QString &trace_path)
{
    QStringList ports;
    std::optional<std::deque<SimulatedDevice>> devices = start_devices(count, layout, &ports);
    if (!devices)
        return {};
    const HeldTo waiting(layout.devices);
    bool ok = traced_run(ZELVO_CLI_BIN, QStringList{"flash", image_path, "--fast"} + ports, layout.tool, trace_path);
    for (const SimulatedDevice &device : *devices)
        ok = ok && took_image(device, image);
    return ok ? counted_chunk_syscalls(trace_path, count, int(image.size() / CHUNK_SIZE)) : ChunkSyscalls{};
}

ChunkSyscalls bare_syscalls(const QString &image_path, int chunks, int count, const Layout &layout,
                            const QString &trace_path)
{
    BareDevices devices;
    if (!devices.start(count, layout))
        return {};
    const HeldTo waiting(layout.devices);
    const bool traced =
        traced_run(ZELVO_BARE_CLIENT_BIN, QStringList{"--waits", bare_waits(), image_path} + devices.ports, layout.tool,
                   trace_path);
    double cpu_s = 0;
    const bool took = devices.finish(&cpu_s);
    return traced && took ? counted_chunk_syscalls(trace_path, count, chunks) : ChunkSyscalls{};
}

QString load_average()
{
    QFile file("/proc/loadavg");
    return file.open(QIODevice::ReadOnly) ? QString::fromLatin1(file.readAll()).section(' ', 0, 2) : QString("?");
}

// Percent of one core per device over the run's wall time.
double percent_per_device(double cpu_s, double wall_s, int devices)
{
    return cpu_s / wall_s / devices * 100.0;
}

// --- The fleet ------------------------------------------------------------------------------------

// The images of a run, written to files for the tool and the bare client.
struct Images
{
    QByteArray big;
    QString big_path;
    QByteArray curve;
    QString curve_path;
    QByteArray small;
    QString small_path;
    QByteArray paced;
    QString paced_path;
};

// CPU time per chunk exchange, in microseconds, from a run with the 1 MiB image and one with the
// one-chunk image: what the start, the fixed waits and the end take is in both.
double us_per_exchange(double big_cpu_s, double small_cpu_s, int devices)
{
    return (big_cpu_s - small_cpu_s) / (double(devices) * (CURVE_CHUNKS - SMALL_IMAGE / CHUNK_SIZE)) * 1e6;
}

QString seed_text(std::uint64_t seed)
{
    return QString("seed %1").arg(static_cast<qulonglong>(seed));
}

// The rounds on the same cores: zelvo-cli with its simulated devices and the bare pairs, 64 devices
// and one, the 1 MiB image and the one-chunk one, each round in an order of its own.
struct SharedRounds
{
    bool ok = true;
    std::vector<double> tool64, bare64, tool1, bare1;
    std::vector<double> tool_us64, bare_us64, tool_us1, bare_us1;
    std::vector<double> sim_us64, bare_device_us64, sim_us1, bare_device_us1;
};

SharedRounds shared_rounds(int runs, const Images &images, const Layout &layout, std::mt19937_64 &random,
                           QTextStream &out)
{
    enum Job { ToolBig64, BareBig64, ToolSmall64, BareSmall64, ToolBig1, BareBig1, ToolSmall1, BareSmall1, JOBS };
    SharedRounds rounds;
    for (int round = 0; round < runs; ++round) {
        Run runs_of[JOBS];
        QStringList order;
        for (const int job : bench_stats::random_order(JOBS, random)) {
            const int devices =
                job == ToolBig64 || job == BareBig64 || job == ToolSmall64 || job == BareSmall64 ? FLEET : 1;
            const bool big = job == ToolBig64 || job == BareBig64 || job == ToolBig1 || job == BareBig1;
            const bool tool = job == ToolBig64 || job == ToolSmall64 || job == ToolBig1 || job == ToolSmall1;
            const QString &path = big ? images.curve_path : images.small_path;
            runs_of[job] = tool ? flash(path, big ? images.curve : images.small, devices, true, layout)
                                : flash_bare(path, devices, layout);
            rounds.ok = rounds.ok && runs_of[job].ok;
            order << QString("%1 %2×%3").arg(tool ? "tool" : "bare").arg(devices).arg(big ? "1MiB" : "1KiB");
        }
        const auto us = [&](Job big, Job small, int devices, bool device_side) {
            return device_side ? us_per_exchange(runs_of[big].device_cpu_s, runs_of[small].device_cpu_s, devices)
                               : us_per_exchange(runs_of[big].cpu_s, runs_of[small].cpu_s, devices);
        };
        rounds.tool64.push_back(runs_of[ToolBig64].wall_s);
        rounds.bare64.push_back(runs_of[BareBig64].wall_s);
        rounds.tool1.push_back(runs_of[ToolBig1].wall_s);
        rounds.bare1.push_back(runs_of[BareBig1].wall_s);
        rounds.tool_us64.push_back(us(ToolBig64, ToolSmall64, FLEET, false));
        rounds.bare_us64.push_back(us(BareBig64, BareSmall64, FLEET, false));
        rounds.tool_us1.push_back(us(ToolBig1, ToolSmall1, 1, false));
        rounds.bare_us1.push_back(us(BareBig1, BareSmall1, 1, false));
        rounds.sim_us64.push_back(us(ToolBig64, ToolSmall64, FLEET, true));
        rounds.bare_device_us64.push_back(us(BareBig64, BareSmall64, FLEET, true));
        rounds.sim_us1.push_back(us(ToolBig1, ToolSmall1, 1, true));
        rounds.bare_device_us1.push_back(us(BareBig1, BareSmall1, 1, true));
        out << QString("shared round %1 (%2): 64 × 1 MiB tool %3 s, bare %4 s; one tool %5 s, bare %6 s; CPU per "
                       "exchange at 64 tool %7 µs, bare %8 µs, at 1 tool %9 µs, bare %10 µs%11\n")
                   .arg(round + 1)
                   .arg(order.join(", "))
                   .arg(rounds.tool64.back(), 0, 'f', 3)
                   .arg(rounds.bare64.back(), 0, 'f', 3)
                   .arg(rounds.tool1.back(), 0, 'f', 3)
                   .arg(rounds.bare1.back(), 0, 'f', 3)
                   .arg(rounds.tool_us64.back(), 0, 'f', 1)
                   .arg(rounds.bare_us64.back(), 0, 'f', 1)
                   .arg(rounds.tool_us1.back(), 0, 'f', 1)
                   .arg(rounds.bare_us1.back(), 0, 'f', 1)
                   .arg(rounds.ok ? "" : ", FAILED");
        out.flush();
    }
    return rounds;
}

void shared_rows(QTextStream &out, const SharedRounds &rounds, int runs, const Layout &layout, std::uint64_t seed)
{
    const QString where = cores_phrase(layout.tool);
    const Interval ratio = bench_stats::paired_ratio_interval(rounds.tool64, rounds.bare64);
    const Interval bare_scaling = bench_stats::paired_ratio_interval(rounds.bare64, rounds.bare1);
    const Interval tool_scaling = bench_stats::paired_ratio_interval(rounds.tool64, rounds.tool1);
    row(out,
        QString("%1 × 1 MiB at once with --fast, zelvo-cli and its simulated devices against %1 bare pairs (a bare "
                "client and a bare device, `tools/bare_client.cpp` and `tools/bare_device.cpp`, no Qt) doing the same "
                "exchanges, all on the same cores (%2), median of %3 rounds in random order (%4)")
            .arg(FLEET)
            .arg(where)
            .arg(runs)
            .arg(seed_text(seed)),
        QString("%1 s against %2 s: %3 ×, round by round (95 %); one device %4 s against %5 s; %6 devices take %7 × "
                "one for the bare pairs, %8 × for zelvo-cli%9")
            .arg(median(rounds.tool64), 0, 'f', 2)
            .arg(median(rounds.bare64), 0, 'f', 2)
            .arg(interval_text(ratio, 3))
            .arg(median(rounds.tool1), 0, 'f', 2)
            .arg(median(rounds.bare1), 0, 'f', 2)
            .arg(FLEET)
            .arg(interval_text(bare_scaling, 2))
            .arg(interval_text(tool_scaling, 2))
            .arg(rounds.ok ? "" : ", FAILED"),
        QString("≤ %1 × the bare pairs").arg(TARGET_FLEET_RATIO),
        pass_or_miss(rounds.ok && ratio.median <= TARGET_FLEET_RATIO));
    const struct
    {
        int devices;
        const std::vector<double> &tool, &bare, &sim, &bare_device;
    } sizes[] = {{1, rounds.tool_us1, rounds.bare_us1, rounds.sim_us1, rounds.bare_device_us1},
                 {FLEET, rounds.tool_us64, rounds.bare_us64, rounds.sim_us64, rounds.bare_device_us64}};
    for (const auto &size : sizes) {
        const Interval cpu_ratio = bench_stats::paired_ratio_interval(size.tool, size.bare);
        row(out,
            QString("CPU time per `--fast` chunk exchange, zelvo-cli against the bare client, %1 device%2 at once (the "
                    "1 MiB upload's less the one-chunk upload's, over the %3 chunks between; %4, the rounds above)")
                .arg(size.devices)
                .arg(size.devices == 1 ? "" : "s")
                .arg(CURVE_CHUNKS - SMALL_IMAGE / CHUNK_SIZE)
                .arg(where),
            QString("zelvo-cli %1 µs, the bare client %2 µs: %3 ×, round by round (95 %); its simulated device %4 µs, "
                    "the bare device %5 µs%6")
                .arg(median(size.tool), 0, 'f', 1)
                .arg(median(size.bare), 0, 'f', 1)
                .arg(interval_text(cpu_ratio, 2))
                .arg(median(size.sim), 0, 'f', 1)
                .arg(median(size.bare_device), 0, 'f', 1)
                .arg(rounds.ok ? "" : ", FAILED"),
            QString("≤ %1 × the bare client").arg(TARGET_EXCHANGE_CPU_RATIO),
            pass_or_miss(rounds.ok && cpu_ratio.median <= TARGET_EXCHANGE_CPU_RATIO));
    }
    out.flush();
}

bool syscall_row(QTextStream &out, const Images &images, const Layout &layout, const QString &trace_dir)
{
    if (::access(STRACE, X_OK) != 0) {
        row(out, "System calls per `--fast` chunk exchange", "not measured: strace is not installed", "—", "—");
        return false;
    }
    QStringList measured;
    bool ok = true;
    bool met = true;
    for (const int devices : {1, FLEET}) {
        const QString tool_trace = QString("%1/tool-%2.trace").arg(trace_dir).arg(devices);
        const QString bare_trace = QString("%1/bare-%2.trace").arg(trace_dir).arg(devices);
        const ChunkSyscalls tool = tool_syscalls(images.big_path, images.big, devices, layout, tool_trace);
        const ChunkSyscalls bare = bare_syscalls(images.big_path, BIG_CHUNKS, devices, layout, bare_trace);
        QFile::remove(tool_trace);
        QFile::remove(bare_trace);
        ok = ok && tool.ok && bare.ok;
        met = met && tool.ok && tool.port_total() <= TARGET_CHUNK_SYSCALLS;
        measured << QString("%1 device%2: zelvo-cli %3; the bare client %4")
                        .arg(devices)
                        .arg(devices == 1 ? "" : "s")
                        .arg(tool.ok ? tool.text() : "FAILED")
                        .arg(bare.ok ? bare.text() : "FAILED");
    }
    row(out,
        QString("System calls per `--fast` chunk exchange on the host, 256 KiB to each device (strace -f, each thread "
                "between its log lines around the chunks; %1)")
            .arg(cores_phrase(layout.tool)),
        measured.join("; "), QString("≤ %1 on the port (zelvo-cli)").arg(TARGET_CHUNK_SYSCALLS),
        pass_or_miss(ok && met));
    out.flush();
    return ok;
}

bool field_row(QTextStream &out, int runs, const Images &images, const Layout &field, std::mt19937_64 &random,
               std::uint64_t seed)
{
    // The bare pairs in the same layout, in the same rounds: the limit the line itself sets there.
    enum Job { Tool1, Tool64, Bare1, Bare64, JOBS };
    std::vector<double> ones;
    std::vector<double> fleets;
    std::vector<double> bare_ones;
    std::vector<double> bare_fleets;
    std::vector<double> tool_cpu;
    std::vector<double> sim_cpu;
    bool ok = true;
    for (int round = 0; round < runs; ++round) {
        Run runs_of[JOBS];
        for (const int job : bench_stats::random_order(JOBS, random)) {
            const int devices = job == Tool64 || job == Bare64 ? FLEET : 1;
            runs_of[job] = job == Tool1 || job == Tool64 ? flash(images.curve_path, images.curve, devices, true, field)
                                                         : flash_bare(images.curve_path, devices, field);
            ok = ok && runs_of[job].ok;
        }
        const Run &fleet = runs_of[Tool64];
        ones.push_back(runs_of[Tool1].wall_s);
        fleets.push_back(fleet.wall_s);
        bare_ones.push_back(runs_of[Bare1].wall_s);
        bare_fleets.push_back(runs_of[Bare64].wall_s);
        tool_cpu.push_back(percent_per_device(fleet.cpu_s, fleet.wall_s, FLEET));
        sim_cpu.push_back(percent_per_device(fleet.device_cpu_s, fleet.wall_s, FLEET));
        out << QString("field round %1: 64 × 1 MiB %2 s, one %3 s; bare pairs %4 s, one %5 s%6\n")
                   .arg(round + 1)
                   .arg(fleets.back(), 0, 'f', 3)
                   .arg(ones.back(), 0, 'f', 3)
                   .arg(bare_fleets.back(), 0, 'f', 3)
                   .arg(bare_ones.back(), 0, 'f', 3)
                   .arg(ok ? "" : ", FAILED");
    }
    const Interval ratio = bench_stats::paired_ratio_interval(fleets, ones);
    const Interval bare_ratio = bench_stats::paired_ratio_interval(bare_fleets, bare_ones);
    row(out,
        QString("%1 × 1 MiB at once with --fast against 1, as in the field: zelvo-cli on %2, the simulated devices on "
                "cores of their own (%3), median of %4 rounds in random order (%5)")
            .arg(FLEET)
            .arg(cores_phrase(field.tool))
            .arg(cores_phrase(field.devices))
            .arg(runs)
            .arg(seed_text(seed)),
        QString("%1 s against %2 s: %3 ×, round by round (95 %); CPU per device %4 % of one core for the tool, %5 % "
                "for its simulated device; in the same layout and rounds the bare pairs take %6 s against %7 s: %8 ×%9")
            .arg(median(fleets), 0, 'f', 2)
            .arg(median(ones), 0, 'f', 2)
            .arg(interval_text(ratio, 3))
            .arg(median(tool_cpu), 0, 'f', 2)
            .arg(median(sim_cpu), 0, 'f', 2)
            .arg(median(bare_fleets), 0, 'f', 2)
            .arg(median(bare_ones), 0, 'f', 2)
            .arg(interval_text(bare_ratio, 3))
            .arg(ok ? "" : ", FAILED"),
        QString("≤ %1 × one device").arg(TARGET_FLEET_RATIO), pass_or_miss(ok && ratio.median <= TARGET_FLEET_RATIO));
    out.flush();
    return ok;
}

bool allocation_row(QTextStream &out, const QByteArray &image)
{
    const Allocations allocations = device_allocations(image);
    const bool ok = allocations.per_chunk >= 0 && allocations.per_ping >= 0;
    row(out,
        QString("The simulated device's heap allocations per request in the steady state (its line's thread, after "
                "%1 chunks and %2 pings)")
            .arg(ALLOC_WARM_CHUNKS)
            .arg(ALLOC_WARM_PINGS),
        ok ? QString("%1 per chunk over %2 chunks, %3 per ping over %4 pings")
                 .arg(allocations.per_chunk, 0, 'f', 2)
                 .arg(allocations.chunks)
                 .arg(allocations.per_ping, 0, 'f', 2)
                 .arg(allocations.pings)
           : QString("FAILED"),
        "0", pass_or_miss(ok && allocations.per_chunk == 0 && allocations.per_ping == 0));
    out.flush();
    return ok;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    int runs = DEFAULT_RUNS;
    bool through_ser2net = false;
    const cpu_set_t all_cores = usable_cores();
    cpu_set_t tool_cores = all_cores;
    std::optional<std::uint64_t> given_seed;
    bool usage_error = false;
    for (int at = 1; at < argc && !usage_error; ++at) {
        const bool has_value = at + 1 < argc;
        if (std::strcmp(argv[at], "--ser2net") == 0) {
            through_ser2net = true;
        } else if (std::strcmp(argv[at], "--runs") == 0 && has_value && std::atoi(argv[at + 1]) > 0) {
            runs = std::atoi(argv[++at]);
        } else if (std::strcmp(argv[at], "--cores") == 0 && has_value) {
            const std::optional<cpu_set_t> cores = parse_cores(QString::fromLocal8Bit(argv[++at]));
            usage_error = !cores;
            if (cores)
                tool_cores = *cores;
        } else if (std::strcmp(argv[at], "--seed") == 0 && has_value) {
            bool ok = false;
            given_seed = QByteArray(argv[++at]).toULongLong(&ok);
            usage_error = !ok;
        } else {
            usage_error = true;
        }
    }
    if (usage_error) {
        std::fprintf(stderr, "usage: bench-cli [--ser2net] [--runs N] [--cores LIST] [--seed N]\n");
        return 2;
    }
    // Unless given, a seed of its own for every run, printed so that the run can be repeated.
    const std::uint64_t seed =
        given_seed.value_or((std::uint64_t(std::random_device{}()) << 32) | std::random_device{}());
    std::mt19937_64 random(seed);
    // Everything but the field's devices runs on the tool's cores: this process, the devices it
    // serves, ser2net and what it spawns.
    sched_setaffinity(0, sizeof tool_cores, &tool_cores);
    const Layout shared{tool_cores, tool_cores};
    const cpu_set_t field_devices = cores_without(all_cores, tool_cores);
    const Layout field{tool_cores, field_devices};

    QTextStream out(stdout);
    QTemporaryDir dir;
    Images images;
    images.big = image_without_header(BIG_IMAGE);
    images.curve = image_without_header(CURVE_IMAGE);
    images.small = image_without_header(SMALL_IMAGE);
    images.paced = image_without_header(PACED_IMAGE);
    images.big_path = dir.filePath("256k.bin");
    images.curve_path = dir.filePath("1m.bin");
    images.small_path = dir.filePath("1k.bin");
    images.paced_path = dir.filePath("64k.bin");
    for (const auto &[path, image] :
         {std::pair{images.big_path, images.big}, std::pair{images.curve_path, images.curve},
          std::pair{images.small_path, images.small}, std::pair{images.paced_path, images.paced}}) {
        if (!write_file(path, image)) {
            out << "Cannot write " << path << "\n";
            return 1;
        }
    }
    const QString on_cores = cores_phrase(tool_cores);
    out << "load average before: " << load_average() << "; running on " << on_cores << "; " << seed_text(seed)
        << " (--seed repeats the orders)\n";
    bool all_ok = true;
    if (through_ser2net) {
        all_ok = ser2net_rows(out, runs, images.big_path, images.big, on_cores);
        out << "load average after: " << load_average() << "\n";
        return all_ok ? 0 : 1;
    }

    // The fast upload and the bare line's round trips, in alternate rounds, so both meet the
    // same load.
    std::vector<double> floors;
    std::vector<double> fast_walls;
    std::vector<double> fast_cpus;
    std::vector<double> tool_chunk_ms;
    std::vector<double> line_chunk_ms;
    bool fast_ok = true;
    for (int i = 0; i < runs; ++i) {
        const Floor floor = device_floor(images.big);
        const Run fast = flash(images.big_path, images.big, 1, true, shared);
        if (!floor.ok) {
            out << "The device's own answer time could not be taken\n";
            return 1;
        }
        fast_ok = fast_ok && fast.ok && fast.chunks_s > 0;
        floors.push_back(floor.exchanges_s);
        fast_walls.push_back(fast.wall_s);
        fast_cpus.push_back(fast.cpu_s / fast.wall_s * 100.0);
        line_chunk_ms.push_back(floor.chunks_s / BIG_CHUNKS * 1000.0);
        tool_chunk_ms.push_back(fast.chunks_s / BIG_CHUNKS * 1000.0);
    }
    all_ok = all_ok && fast_ok;
    const double floor_exchanges = median(floors);
    const Interval fast_wall = bench_stats::median_interval(fast_walls);
    std::vector<double> host_ms;
    for (size_t i = 0; i < tool_chunk_ms.size(); ++i)
        host_ms.push_back(tool_chunk_ms[i] - line_chunk_ms[i]);
    const Interval host = bench_stats::median_interval(host_ms);
    out << QString("256 KiB --fast: %1 s (%2); device's own answers %3 s + fixed waits %4 s; per chunk: tool %5 ms, "
                   "bare line %6 ms\n")
               .arg(fast_wall.median, 0, 'f', 3)
               .arg(fast_ok ? "ok" : "FAILED")
               .arg(floor_exchanges, 0, 'f', 3)
               .arg(FAST_FIXED_S, 0, 'f', 1)
               .arg(median(tool_chunk_ms), 0, 'f', 4)
               .arg(median(line_chunk_ms), 0, 'f', 4);
    row(out, QString("`zelvo-cli flash --fast`, 256 KiB image, median of %1 (%2)").arg(runs).arg(on_cores),
        QString("%1 s (floor %2 s: the device's own answers to the 258 requests, %3 s, and the fixed %4 s of quiet "
                "lines); CPU %5 % of one core%6")
            .arg(interval_text(fast_wall, 3))
            .arg(floor_exchanges + FAST_FIXED_S, 0, 'f', 2)
            .arg(floor_exchanges, 0, 'f', 3)
            .arg(FAST_FIXED_S, 0, 'f', 1)
            .arg(median(fast_cpus), 0, 'f', 1)
            .arg(fast_ok ? "" : ", FAILED"),
        QString("≤ %1 s").arg(TARGET_FAST_S), pass_or_miss(fast_ok && fast_wall.median <= TARGET_FAST_S));
    row(out, QString("Host cost per `--fast` chunk, 256 KiB image, median of %1 (%2)").arg(runs).arg(on_cores),
        QString("%1 above the pseudo-terminal's own round trip (the tool %2 ms per chunk, a bare client blocking on "
                "the line %3 ms, in the same rounds)")
            .arg(interval_text(host, 4, " ms"))
            .arg(median(tool_chunk_ms), 0, 'f', 4)
            .arg(median(line_chunk_ms), 0, 'f', 4),
        QString("≤ %1 ms").arg(TARGET_CHUNK_HOST_MS), pass_or_miss(fast_ok && host.median <= TARGET_CHUNK_HOST_MS));
    out.flush();

    const Run paced = flash(images.big_path, images.big, 1, false, shared);
    all_ok = all_ok && paced.ok;
    row(out, "`zelvo-cli flash`, 256 KiB image, the protocol's own pace",
        QString("%1 s (%2 × faster with --fast)%3")
            .arg(paced.wall_s, 0, 'f', 2)
            .arg(paced.wall_s / fast_wall.median, 0, 'f', 1)
            .arg(paced.ok ? "" : ", FAILED"),
        "—", "—");
    out.flush();

    // The fleet against its two limits: the bare pairs on the same cores, and one device as in the
    // field.
    const SharedRounds rounds = shared_rounds(runs, images, shared, random, out);
    all_ok = all_ok && rounds.ok;
    shared_rows(out, rounds, runs, shared, seed);
    all_ok = syscall_row(out, images, shared, dir.path()) && all_ok;
    if (CPU_COUNT(&field_devices) > 0) {
        all_ok = field_row(out, runs, images, field, random, seed) && all_ok;
    } else {
        row(out, QString("%1 × 1 MiB at once with --fast against 1, as in the field").arg(FLEET),
            QString("not measured: no cores left for the devices beside the tool's (%1)").arg(on_cores),
            QString("≤ %1 × one device").arg(TARGET_FLEET_RATIO), "—");
    }

    // The curve, all on the same cores: each size against one device in the same round.
    for (const int devices : CURVE_DEVICES) {
        if (devices == 1)
            continue;
        std::vector<double> ones;
        std::vector<double> fleets;
        std::vector<double> tool_cpu;
        std::vector<double> sim_cpu;
        bool ok = true;
        for (int i = 0; i < runs; ++i) {
            const Run one = flash(images.curve_path, images.curve, 1, true, shared);
            const Run fleet = flash(images.curve_path, images.curve, devices, true, shared);
            ok = ok && one.ok && fleet.ok;
            ones.push_back(one.wall_s);
            fleets.push_back(fleet.wall_s);
            tool_cpu.push_back(percent_per_device(fleet.cpu_s, fleet.wall_s, devices));
            sim_cpu.push_back(percent_per_device(fleet.device_cpu_s, fleet.wall_s, devices));
        }
        all_ok = all_ok && ok;
        const Interval ratio = bench_stats::paired_ratio_interval(fleets, ones);
        out << QString("%1 × 1 MiB --fast: %2 s against %3 s, ratio %4; CPU per device %5 % (tool), %6 % "
                       "(simulator)\n")
                   .arg(devices)
                   .arg(median(fleets), 0, 'f', 3)
                   .arg(median(ones), 0, 'f', 3)
                   .arg(interval_text(ratio, 3))
                   .arg(median(tool_cpu), 0, 'f', 2)
                   .arg(median(sim_cpu), 0, 'f', 2);
        row(out,
            QString("%1 × 1 MiB at once with --fast against 1, tool and devices on the same cores, median of %2 rounds "
                    "(%3)")
                .arg(devices)
                .arg(runs)
                .arg(on_cores),
            QString("%1 s against %2 s: %3 ×, round by round (95 %); CPU per device %4 % of one core for the tool, "
                    "%5 % for its simulated device%6")
                .arg(median(fleets), 0, 'f', 2)
                .arg(median(ones), 0, 'f', 2)
                .arg(interval_text(ratio, 3))
                .arg(median(tool_cpu), 0, 'f', 2)
                .arg(median(sim_cpu), 0, 'f', 2)
                .arg(ok ? "" : ", FAILED"),
            "—", "—");
        out.flush();
    }

    // At the protocol's pace an upload is bound by its fixed waits: once each.
    const Run one = flash(images.paced_path, images.paced, 1, false, shared);
    const Run fleet = flash(images.paced_path, images.paced, PACED_FLEET, false, shared);
    all_ok = all_ok && one.ok && fleet.ok;
    const double ratio = fleet.wall_s / one.wall_s;
    const double cpu_per_device = percent_per_device(fleet.cpu_s, fleet.wall_s, PACED_FLEET);
    out << QString("%1 × 64 KiB at the protocol's pace: %2 s against %3 s, ratio %4; CPU %5 s, %6 % of a core per "
                   "device\n")
               .arg(PACED_FLEET)
               .arg(fleet.wall_s, 0, 'f', 2)
               .arg(one.wall_s, 0, 'f', 2)
               .arg(ratio, 0, 'f', 4)
               .arg(fleet.cpu_s, 0, 'f', 3)
               .arg(cpu_per_device, 0, 'f', 3);
    row(out,
        QString("%1 × 64 KiB flashed at once against 1, the protocol's own pace (%2)").arg(PACED_FLEET).arg(on_cores),
        QString("%1 s against %2 s: %3 ×%4")
            .arg(fleet.wall_s, 0, 'f', 2)
            .arg(one.wall_s, 0, 'f', 2)
            .arg(ratio, 0, 'f', 4)
            .arg(one.ok && fleet.ok ? "" : ", FAILED"),
        QString("≤ %1 ×").arg(TARGET_PACED_RATIO), pass_or_miss(one.ok && fleet.ok && ratio <= TARGET_PACED_RATIO));
    row(out, QString("zelvo-cli's CPU time, %1 devices at the protocol's own pace").arg(PACED_FLEET),
        QString("%1 % of one core per device (%2 s for %3 s)")
            .arg(cpu_per_device, 0, 'f', 3)
            .arg(fleet.cpu_s, 0, 'f', 3)
            .arg(fleet.wall_s, 0, 'f', 1),
        QString("< %1 %").arg(TARGET_CPU_PERCENT), pass_or_miss(cpu_per_device < TARGET_CPU_PERCENT));

    all_ok = allocation_row(out, images.curve) && all_ok;
    out << "load average after: " << load_average() << "\n";
    return all_ok ? 0 : 1;
}
