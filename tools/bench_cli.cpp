// Figures of zelvo-cli against simulated devices that answer at once: a 256 KiB upload with --fast
// (against the floor its fixed waits and the device's own answers set) and at the protocol's own
// pace; the host's cost per --fast chunk against the pseudo-terminal's own round trip, taken in the
// same run; the fleet curve (1, 8, 16, 32 and 64 devices × 1 MiB with --fast), 64 × 64 KiB at the
// protocol's pace against one, and the tool's CPU time per device. The tool runs as a child process,
// so its CPU time is its own; the devices are served from this process, on the same cores (run the
// whole under `taskset -c 0-3` to hold both to four).
//
//   bench-cli [--runs N]   N rounds of each fast figure (default 9), medians and their 95 %
//                          intervals taken; the uploads at the protocol's pace, bound by its
//                          fixed waits, run once
//   bench-cli --ser2net [--runs N]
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
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <sys/resource.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

#include "bench_stats.h"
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

constexpr int BIG_IMAGE = 256 * 1024;
constexpr int BIG_CHUNKS = BIG_IMAGE / CHUNK_SIZE;
constexpr int CURVE_IMAGE = 1024 * 1024;
const std::vector<int> CURVE_DEVICES{1, 8, 16, 32, 64};
constexpr int PACED_IMAGE = 64 * 1024;
constexpr int PACED_FLEET = 64;
// The fast upload's fixed waits: the tool's quiet start on opening the port, the quiet line before
// INIT and before VERIFY and after VERIFY's OK, and the wait after APPLY.
constexpr double FAST_FIXED_S = DeviceLink::START_QUIET + 2 * OTAManager::FAST_PACE.line_quiet
                                + OTAManager::VERIFY_QUIET + OTAManager::FAST_PACE.apply_delay;

constexpr double TARGET_FAST_S = 1.0;
constexpr double TARGET_CHUNK_HOST_MS = 0.1;
constexpr double TARGET_CURVE_RATIO = 1.1;
constexpr double TARGET_PACED_RATIO = 1.01;
constexpr double TARGET_CPU_PERCENT = 5.0;
constexpr double TARGET_SER2NET_FAST_RATIO = 1.2;
constexpr double TARGET_SER2NET_PACED_RATIO = 1.01;
// Exchanges of the one-exchange figure, each way.
constexpr int EXCHANGES = 500;
constexpr int ANSWER_TIMEOUT_MS = 2000;
constexpr int DEFAULT_RUNS = 9;
// How long a device may take to read the APPLY the tool wrote just before it ended.
constexpr int APPLY_READ_MS = 2000;

// The lines of the tool's upload log that open and close its chunks.
const QByteArray CHUNKS_BEGIN = "Step 2/4: Uploading firmware";
const QByteArray CHUNKS_END = "All chunks uploaded";

struct Run
{
    bool ok = false;
    double wall_s = 0;
    double cpu_s = 0;     // the tool's user and system time
    double sim_cpu_s = 0; // this process's, the simulated devices' (and the benchmark's own, a little)
    double chunks_s = -1; // from the first chunk's log line to the last's (one device), or -1
};

// Runs zelvo-cli with these arguments, its output thrown away but for the two chunk lines of its
// standard error, timed as they come; its wall and CPU time.
Run run_tool(const QStringList &arguments)
{
    Run run;
    int err_pipe[2];
    if (::pipe2(err_pipe, O_CLOEXEC) != 0)
        return run;
    const double sim_cpu_before = process_stats::cpu_seconds(RUSAGE_SELF);
    const long long start = process_stats::monotonic_ns();
    const pid_t pid = tool_process::spawn(ZELVO_CLI_BIN, arguments, err_pipe[1]);
    ::close(err_pipe[1]);
    if (pid < 0) {
        ::close(err_pipe[0]);
        return run;
    }
    QByteArray pending;
    long long chunks_begin = -1;
    long long chunks_end = -1;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(err_pipe[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        const long long now = process_stats::monotonic_ns();
        pending.append(buffer, int(n));
        for (qsizetype end = pending.indexOf('\n'); end >= 0; end = pending.indexOf('\n')) {
            const QByteArray line = pending.left(end);
            pending.remove(0, end + 1);
            if (chunks_begin < 0 && line.endsWith(CHUNKS_BEGIN))
                chunks_begin = now;
            else if (chunks_end < 0 && line.endsWith(CHUNKS_END))
                chunks_end = now;
        }
    }
    ::close(err_pipe[0]);
    run.ok = tool_process::reap(pid, &run.cpu_s);
    run.wall_s = double(process_stats::monotonic_ns() - start) / 1e9;
    run.sim_cpu_s = process_stats::cpu_seconds(RUSAGE_SELF) - sim_cpu_before;
    if (chunks_begin >= 0 && chunks_end > chunks_begin)
        run.chunks_s = double(chunks_end - chunks_begin) / 1e9;
    return run;
}

// Whether the device assembled the image and took the APPLY that the tool wrote just before it
// ended (the device reads it on its own thread).
bool took_image(const SimulatedDevice &device, const QByteArray &image)
{
    for (int waited = 0; !device.applied() && waited < APPLY_READ_MS; waited += 10)
        QThread::msleep(10);
    return device.applied() && device.received_image() == image;
}

// Uploads `image` to `count` fresh devices at once; ok only when each has the image and applied it.
Run flash(const QString &image_path, const QByteArray &image, int count, bool fast)
{
    std::deque<SimulatedDevice> devices(static_cast<size_t>(count));
    QStringList arguments{"flash", image_path};
    for (SimulatedDevice &device : devices) {
        if (!device.start())
            return {};
        arguments << "-p" << device.port_path();
    }
    if (fast)
        arguments << "--fast";
    Run run = run_tool(arguments);
    for (const SimulatedDevice &device : devices)
        run.ok = run.ok && took_image(device, image);
    return run;
}

// One exchange on a raw line, the answer awaited by poll() rather than by polling: the device's
// own time from the request to the whole answer.
bool exchange(int fd, const QByteArray &request)
{
    if (::write(fd, request.constData(), size_t(request.size())) != request.size())
        return false;
    QByteArray answer;
    int needed = df::HEADER_SIZE;
    while (answer.size() < needed) {
        pollfd readable{fd, POLLIN, 0};
        if (::poll(&readable, 1, ANSWER_TIMEOUT_MS) <= 0)
            return false;
        char buffer[256];
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0)
            return false;
        answer.append(buffer, int(n));
        if (answer.size() >= df::HEADER_SIZE)
            needed = df::HEADER_SIZE + df::le16(answer, df::LENGTH_AT);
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
    SimulatedDevice device;
    if (!device.start())
        return floor;
    const int fd = ::open(device.port_path().toLocal8Bit().constData(), O_RDWR | O_NOCTTY);
    if (fd < 0)
        return floor;
    termios tio{};
    tcgetattr(fd, &tio);
    cfmakeraw(&tio);
    tcsetattr(fd, TCSANOW, &tio);
    const long long start = process_stats::monotonic_ns();
    bool ok = exchange(fd, df::frame(df::CMD_INIT, le32(quint32(image.size())) + le32(df::image_crc32(image))));
    const long long chunks_start = process_stats::monotonic_ns();
    for (int offset = 0; ok && offset < image.size(); offset += CHUNK_SIZE) {
        const int n = qMin(CHUNK_SIZE, int(image.size()) - offset);
        QByteArray payload = le32(quint32(offset));
        payload.append(char(n & 0xFF)).append(char(n >> 8)).append(image.mid(offset, n));
        ok = exchange(fd, df::frame(df::CMD_CHUNK, payload));
    }
    const long long chunks_end = process_stats::monotonic_ns();
    ok = ok && exchange(fd, df::frame(df::CMD_VERIFY));
    floor.exchanges_s = double(process_stats::monotonic_ns() - start) / 1e9;
    floor.chunks_s = double(chunks_end - chunks_start) / 1e9;
    floor.ok = ok;
    ::close(fd);
    return floor;
}

const char *pass_or_miss(bool met)
{
    return met ? "pass" : "**miss**";
}

void row(QTextStream &out, const QString &what, const QString &measured, const QString &target, const char *result)
{
    out << "| " << what << " | " << measured << " | " << target << " | " << result << " |\n";
}

QString load_average()
{
    QFile file("/proc/loadavg");
    return file.open(QIODevice::ReadOnly) ? QString::fromLatin1(file.readAll()).section(' ', 0, 2) : QString("?");
}

// How many cores this process (and so the tool it starts) may run on.
int usable_cores()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    return sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : -1;
}

QString interval_text(const Interval &interval, int decimals, const QString &unit = {})
{
    return QString("%1%4 (%2 to %3)")
        .arg(interval.median, 0, 'f', decimals)
        .arg(interval.low, 0, 'f', decimals)
        .arg(interval.high, 0, 'f', decimals)
        .arg(unit);
}

// Percent of one core per device over the run's wall time.
double percent_per_device(double cpu_s, double wall_s, int devices)
{
    return cpu_s / wall_s / devices * 100.0;
}

// Where the tool is pointed for `way`: the device's pseudo-terminal, or a URL of its ser2net.
enum class Way { Direct, Tcp, Rfc2217 };

const char *way_name(Way way)
{
    switch (way) {
    case Way::Direct:
        return "the pseudo-terminal directly";
    case Way::Tcp:
        return "tcp://";
    case Way::Rfc2217:
        return "rfc2217://";
    }
    return "";
}

// A fresh device, with a ser2net in front of it unless `way` is direct; the port to give the tool.
struct Station
{
    SimulatedDevice device;
    std::unique_ptr<Ser2netRig> ser2net;
    QString port;

    bool start(Way way)
    {
        if (!device.start())
            return false;
        port = device.port_path();
        if (way == Way::Direct)
            return true;
        ser2net = std::make_unique<Ser2netRig>(device.port_path());
        if (!ser2net->start()) {
            std::fprintf(stderr, "ser2net: %s\n", qPrintable(ser2net->error()));
            return false;
        }
        port = way == Way::Tcp ? ser2net->tcp_url() : ser2net->rfc2217_url();
        return true;
    }
};

Run flash_one(const QString &image_path, const QByteArray &image, bool fast, Way way)
{
    Station station;
    if (!station.start(way))
        return {};
    QStringList arguments{"flash", image_path, "-p", station.port};
    if (fast)
        arguments << "--fast";
    Run run = run_tool(arguments);
    run.ok = run.ok && took_image(station.device, image);
    return run;
}

// The median time of one ping exchange through the core's link, in milliseconds: the request
// written, the whole answer waited for on the link's readiness; -1 when it failed.
double exchange_ms(Way way)
{
    Station station;
    if (!station.start(way))
        return -1;
    SerialManager link;
    link.console = nullptr;
    if (!link.connect(station.port))
        return -1;
    std::vector<double> times;
    try {
        for (int i = 0; i < EXCHANGES; ++i) {
            const long long start = process_stats::monotonic_ns();
            link.write("#ping?;\n");
            QByteArray answer;
            while (!answer.endsWith("\r\n")) {
                if (!link.wait_readable(ANSWER_TIMEOUT_MS))
                    return -1;
                answer += link.read(link.bytes_waiting());
            }
            times.push_back(double(process_stats::monotonic_ns() - start) / 1e6);
        }
    } catch (const SerialError &) {
        return -1;
    }
    return median(times);
}

bool ser2net_rows(QTextStream &out, int runs, const QString &big_path, const QByteArray &big, const QString &on_cores)
{
    bool all_ok = true;
    for (const Way way : {Way::Tcp, Way::Rfc2217}) {
        std::vector<double> direct;
        std::vector<double> remote;
        bool ok = true;
        for (int i = 0; i < runs; ++i) {
            const Run near = flash_one(big_path, big, true, Way::Direct);
            const Run far = flash_one(big_path, big, true, way);
            ok = ok && near.ok && far.ok;
            direct.push_back(near.wall_s);
            remote.push_back(far.wall_s);
        }
        all_ok = all_ok && ok;
        const Interval ratio = bench_stats::paired_ratio_interval(remote, direct);
        out << QString("256 KiB --fast through ser2net (%1): %2 s against %3 s directly, ratio %4\n")
                   .arg(way_name(way))
                   .arg(median(remote), 0, 'f', 3)
                   .arg(median(direct), 0, 'f', 3)
                   .arg(interval_text(ratio, 3));
        row(out,
            QString("`zelvo-cli flash --fast`, 256 KiB, through ser2net on the loopback (`%1`) against the "
                    "pseudo-terminal, median of %2 rounds (%3)")
                .arg(way_name(way))
                .arg(runs)
                .arg(on_cores),
            QString("%1 s against %2 s: %3 ×, round by round (95 %)%4")
                .arg(median(remote), 0, 'f', 3)
                .arg(median(direct), 0, 'f', 3)
                .arg(interval_text(ratio, 3))
                .arg(ok ? "" : ", FAILED"),
            QString("≤ %1 ×").arg(TARGET_SER2NET_FAST_RATIO),
            pass_or_miss(ok && ratio.median <= TARGET_SER2NET_FAST_RATIO));
        out.flush();
    }

    // At the protocol's pace the upload is bound by its fixed waits: once each way.
    const Run near = flash_one(big_path, big, false, Way::Direct);
    for (const Way way : {Way::Tcp, Way::Rfc2217}) {
        const Run far = flash_one(big_path, big, false, way);
        const bool ok = near.ok && far.ok;
        all_ok = all_ok && ok;
        const double ratio = far.wall_s / near.wall_s;
        row(out,
            QString("`zelvo-cli flash`, 256 KiB at the protocol's own pace, through ser2net (`%1`) against the "
                    "pseudo-terminal")
                .arg(way_name(way)),
            QString("%1 s against %2 s: %3 ×%4")
                .arg(far.wall_s, 0, 'f', 2)
                .arg(near.wall_s, 0, 'f', 2)
                .arg(ratio, 0, 'f', 4)
                .arg(ok ? "" : ", FAILED"),
            QString("≤ %1 ×").arg(TARGET_SER2NET_PACED_RATIO), pass_or_miss(ok && ratio <= TARGET_SER2NET_PACED_RATIO));
        out.flush();
    }

    QStringList exchanges;
    for (const Way way : {Way::Direct, Way::Tcp, Way::Rfc2217}) {
        const double ms = exchange_ms(way);
        all_ok = all_ok && ms > 0;
        exchanges << QString("%1 %2").arg(way_name(way)).arg(ms > 0 ? QString("%1 ms").arg(ms, 0, 'f', 3) : "FAILED");
    }
    row(out,
        QString("One exchange (ping and its answer through the core's link), median of %1 each way").arg(EXCHANGES),
        exchanges.join("; "), "—", "—");
    return all_ok;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    int runs = DEFAULT_RUNS;
    bool through_ser2net = false;
    int at = 1;
    if (at < argc && std::strcmp(argv[at], "--ser2net") == 0) {
        through_ser2net = true;
        ++at;
    }
    if (at + 1 < argc && std::strcmp(argv[at], "--runs") == 0 && std::atoi(argv[at + 1]) > 0) {
        runs = std::atoi(argv[at + 1]);
        at += 2;
    }
    if (at != argc) {
        std::fprintf(stderr, "usage: bench-cli [--ser2net] [--runs N]\n");
        return 2;
    }
    QTextStream out(stdout);
    QTemporaryDir dir;
    const QByteArray big = image_without_header(BIG_IMAGE);
    const QByteArray curve_image = image_without_header(CURVE_IMAGE);
    const QByteArray paced_image = image_without_header(PACED_IMAGE);
    const QString big_path = dir.filePath("256k.bin");
    const QString curve_path = dir.filePath("1m.bin");
    const QString paced_path = dir.filePath("64k.bin");
    for (const auto &[path, image] :
         {std::pair{big_path, big}, std::pair{curve_path, curve_image}, std::pair{paced_path, paced_image}}) {
        if (!write_file(path, image)) {
            out << "Cannot write " << path << "\n";
            return 1;
        }
    }
    const int cores = usable_cores();
    const QString on_cores = QString("%1 cores").arg(cores);
    out << "load average before: " << load_average() << "; running on " << on_cores << "\n";
    bool all_ok = true;
    if (through_ser2net) {
        all_ok = ser2net_rows(out, runs, big_path, big, on_cores);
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
        const Floor floor = device_floor(big);
        const Run fast = flash(big_path, big, 1, true);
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

    const Run paced = flash(big_path, big, 1, false);
    all_ok = all_ok && paced.ok;
    row(out, "`zelvo-cli flash`, 256 KiB image, the protocol's own pace",
        QString("%1 s (%2 × faster with --fast)%3")
            .arg(paced.wall_s, 0, 'f', 2)
            .arg(paced.wall_s / fast_wall.median, 0, 'f', 1)
            .arg(paced.ok ? "" : ", FAILED"),
        "—", "—");
    out.flush();

    // The curve: each size against one device in the same round.
    for (const int devices : CURVE_DEVICES) {
        if (devices == 1)
            continue;
        std::vector<double> ones;
        std::vector<double> fleets;
        std::vector<double> tool_cpu;
        std::vector<double> sim_cpu;
        bool ok = true;
        for (int i = 0; i < runs; ++i) {
            const Run one = flash(curve_path, curve_image, 1, true);
            const Run fleet = flash(curve_path, curve_image, devices, true);
            ok = ok && one.ok && fleet.ok;
            ones.push_back(one.wall_s);
            fleets.push_back(fleet.wall_s);
            tool_cpu.push_back(percent_per_device(fleet.cpu_s, fleet.wall_s, devices));
            sim_cpu.push_back(percent_per_device(fleet.sim_cpu_s, fleet.wall_s, devices));
        }
        all_ok = all_ok && ok;
        const Interval ratio = bench_stats::paired_ratio_interval(fleets, ones);
        const bool judged = devices == CURVE_DEVICES.back();
        out << QString("%1 × 1 MiB --fast: %2 s against %3 s, ratio %4; CPU per device %5 % (tool), %6 % "
                       "(simulator)\n")
                   .arg(devices)
                   .arg(median(fleets), 0, 'f', 3)
                   .arg(median(ones), 0, 'f', 3)
                   .arg(interval_text(ratio, 3))
                   .arg(median(tool_cpu), 0, 'f', 2)
                   .arg(median(sim_cpu), 0, 'f', 2);
        row(out,
            QString("%1 × 1 MiB at once with --fast against 1, median of %2 rounds (%3)")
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
            judged ? QString("≤ %1 ×").arg(TARGET_CURVE_RATIO) : QString("—"),
            judged ? pass_or_miss(ok && ratio.median <= TARGET_CURVE_RATIO) : "—");
        out.flush();
    }

    // At the protocol's pace an upload is bound by its fixed waits: once each.
    const Run one = flash(paced_path, paced_image, 1, false);
    const Run fleet = flash(paced_path, paced_image, PACED_FLEET, false);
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
    out << "load average after: " << load_average() << "\n";
    return all_ok ? 0 : 1;
}
