// Figures of zelvo-cli against simulated devices that answer at once: a 256 KiB upload at the
// protocol's own pace and with --fast (against the floor the device's own answer time sets),
// eight 64 KiB uploads at once against one, and the tool's CPU time per device. The tool runs as
// a child process, so its CPU time is its own; the devices are served from this process.
//
//   bench-cli [--runs N]   N runs of each fast upload (default 9), their median taken; the uploads at
//                          the protocol's pace, bound by its fixed waits, run once
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTextStream>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

#include "bench_stats.h"
#include "cli_rig.h"
#include "device_frames.h"
#include "device_link.h"
#include "ota_manager.h"
#include "process_stats.h"
#include "simulated_device.h"

extern char **environ;

namespace {

namespace df = device_frames;
using bench_stats::median;

constexpr int BIG_IMAGE = 256 * 1024;
constexpr int FLEET_IMAGE = 64 * 1024;
constexpr int FLEET_SIZE = 8;
// The fast upload's fixed waits: the tool's quiet start on opening the port, the quiet line before
// INIT and before VERIFY and after VERIFY's OK, and the wait after APPLY.
constexpr double FAST_FIXED_S = DeviceLink::START_QUIET + 2 * OTAManager::FAST_PACE.line_quiet
                                + OTAManager::VERIFY_QUIET + OTAManager::FAST_PACE.apply_delay;

constexpr double TARGET_FAST_S = 3.0;
constexpr double TARGET_FLEET_RATIO = 1.1;
constexpr double TARGET_CPU_PERCENT = 5.0;
constexpr int ANSWER_TIMEOUT_MS = 2000;
constexpr int DEFAULT_FAST_RUNS = 9;

struct Run
{
    bool ok = false;
    double wall_s = 0;
    double cpu_s = 0; // the tool's user and system time
};

double seconds(const timeval &t)
{
    return double(t.tv_sec) + double(t.tv_usec) / 1e6;
}

// Runs zelvo-cli with these arguments, its output thrown away; its wall and CPU time.
Run run_tool(const QStringList &arguments)
{
    std::vector<QByteArray> storage{QByteArray(ZELVO_CLI_BIN)};
    for (const QString &argument : arguments)
        storage.push_back(argument.toLocal8Bit());
    std::vector<char *> argv;
    for (QByteArray &argument : storage)
        argv.push_back(argument.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    Run run;
    const long long start = process_stats::monotonic_ns();
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return run;
    int status = 0;
    rusage usage{};
    while (wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {}
    run.wall_s = double(process_stats::monotonic_ns() - start) / 1e9;
    run.cpu_s = seconds(usage.ru_utime) + seconds(usage.ru_stime);
    run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return run;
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
        run.ok = run.ok && device.received_image() == image && device.applied();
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

// The device's own answer time for the whole upload: INIT, every chunk and VERIFY, each answer
// taken the moment it is complete. Negative when an exchange failed.
double device_floor_s(const QByteArray &image)
{
    SimulatedDevice device;
    if (!device.start())
        return -1;
    const int fd = ::open(device.port_path().toLocal8Bit().constData(), O_RDWR | O_NOCTTY);
    if (fd < 0)
        return -1;
    termios tio{};
    tcgetattr(fd, &tio);
    cfmakeraw(&tio);
    tcsetattr(fd, TCSANOW, &tio);
    const long long start = process_stats::monotonic_ns();
    bool ok = exchange(fd, df::frame(df::CMD_INIT, le32(quint32(image.size())) + le32(df::image_crc32(image))));
    for (int offset = 0; ok && offset < image.size(); offset += CHUNK_SIZE) {
        const int n = qMin(CHUNK_SIZE, int(image.size()) - offset);
        QByteArray payload = le32(quint32(offset));
        payload.append(char(n & 0xFF)).append(char(n >> 8)).append(image.mid(offset, n));
        ok = exchange(fd, df::frame(df::CMD_CHUNK, payload));
    }
    ok = ok && exchange(fd, df::frame(df::CMD_VERIFY));
    const double elapsed = double(process_stats::monotonic_ns() - start) / 1e9;
    ::close(fd);
    return ok ? elapsed : -1;
}

// The fast uploads take about a second and use a few hundredths of a second of CPU, so one run says
// little: `runs` of them give the median wall and CPU time, and ok only when every run was.
template<typename Once>
Run median_run(int runs, Once once)
{
    std::vector<double> walls;
    std::vector<double> cpus;
    Run result{true, 0, 0};
    for (int i = 0; i < runs; ++i) {
        const Run run = once();
        result.ok = result.ok && run.ok;
        walls.push_back(run.wall_s);
        cpus.push_back(run.cpu_s);
    }
    result.wall_s = median(walls);
    result.cpu_s = median(cpus);
    return result;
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

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    int runs = DEFAULT_FAST_RUNS;
    if (argc == 3 && std::strcmp(argv[1], "--runs") == 0 && std::atoi(argv[2]) > 0) {
        runs = std::atoi(argv[2]);
    } else if (argc != 1) {
        std::fprintf(stderr, "usage: bench-cli [--runs N]\n");
        return 2;
    }
    QTextStream out(stdout);
    QTemporaryDir dir;
    const QByteArray big = image_without_header(BIG_IMAGE);
    const QByteArray small = image_without_header(FLEET_IMAGE);
    const QString big_path = dir.filePath("256k.bin");
    const QString small_path = dir.filePath("64k.bin");
    for (const auto &[path, image] : {std::pair{big_path, big}, std::pair{small_path, small}}) {
        if (!write_file(path, image)) {
            out << "Cannot write " << path << "\n";
            return 1;
        }
    }
    out << "load average before: " << load_average() << "\n";

    std::vector<double> floors;
    for (int i = 0; i < runs; ++i) {
        floors.push_back(device_floor_s(big));
        if (floors.back() < 0) {
            out << "The device's own answer time could not be taken\n";
            return 1;
        }
    }
    const double floor_exchanges = median(floors);
    const double fast_floor = floor_exchanges + FAST_FIXED_S;
    const Run fast = median_run(runs, [&] { return flash(big_path, big, 1, true); });
    const Run paced = flash(big_path, big, 1, false);
    out << QString("256 KiB: --fast %1 s (%2), protocol pace %3 s (%4); device's own answers %5 s + fixed waits %6 s\n")
               .arg(fast.wall_s, 0, 'f', 2)
               .arg(fast.ok ? "ok" : "FAILED")
               .arg(paced.wall_s, 0, 'f', 2)
               .arg(paced.ok ? "ok" : "FAILED")
               .arg(floor_exchanges, 0, 'f', 3)
               .arg(FAST_FIXED_S, 0, 'f', 1);
    row(out, QString("`zelvo-cli flash --fast`, 256 KiB image, median of %1").arg(runs),
        QString("%1 s (floor %2 s: the device's own answers to the 258 requests, %3 s, and the fixed %4 s of quiet "
                "lines and APPLY wait); CPU %5 % of one core%6")
            .arg(fast.wall_s, 0, 'f', 2)
            .arg(fast_floor, 0, 'f', 2)
            .arg(floor_exchanges, 0, 'f', 3)
            .arg(FAST_FIXED_S, 0, 'f', 1)
            .arg(fast.cpu_s / fast.wall_s * 100.0, 0, 'f', 1)
            .arg(fast.ok ? "" : ", FAILED"),
        QString("< %1 s").arg(TARGET_FAST_S), pass_or_miss(fast.ok && fast.wall_s < TARGET_FAST_S));
    row(out, "`zelvo-cli flash`, 256 KiB image, the protocol's own pace",
        QString("%1 s (%2 × faster with --fast)%3")
            .arg(paced.wall_s, 0, 'f', 2)
            .arg(paced.wall_s / fast.wall_s, 0, 'f', 1)
            .arg(paced.ok ? "" : ", FAILED"),
        "—", "—");
    out.flush();

    const Run one = flash(small_path, small, 1, false);
    const Run eight = flash(small_path, small, FLEET_SIZE, false);
    const double ratio = eight.wall_s / one.wall_s;
    const double cpu_per_device = eight.cpu_s / eight.wall_s / FLEET_SIZE * 100.0;
    out << QString("64 KiB: one %1 s, eight at once %2 s, ratio %3; CPU %4 s, %5 % of a core per device\n")
               .arg(one.wall_s, 0, 'f', 2)
               .arg(eight.wall_s, 0, 'f', 2)
               .arg(ratio, 0, 'f', 3)
               .arg(eight.cpu_s, 0, 'f', 3)
               .arg(cpu_per_device, 0, 'f', 2);
    row(out, "8 × 64 KiB flashed at once against 1 (the protocol's own pace)",
        QString("%1 s against %2 s: %3 ×%4")
            .arg(eight.wall_s, 0, 'f', 2)
            .arg(one.wall_s, 0, 'f', 2)
            .arg(ratio, 0, 'f', 3)
            .arg(one.ok && eight.ok ? "" : ", FAILED"),
        QString("≤ %1 ×").arg(TARGET_FLEET_RATIO), pass_or_miss(one.ok && eight.ok && ratio <= TARGET_FLEET_RATIO));
    row(out, "zelvo-cli's CPU time, 8 devices at the protocol's own pace",
        QString("%1 % of one core per device (%2 s for %3 s)")
            .arg(cpu_per_device, 0, 'f', 2)
            .arg(eight.cpu_s, 0, 'f', 3)
            .arg(eight.wall_s, 0, 'f', 1),
        QString("< %1 %").arg(TARGET_CPU_PERCENT), pass_or_miss(cpu_per_device < TARGET_CPU_PERCENT));

    const Run eight_fast = median_run(runs, [&] { return flash(small_path, small, FLEET_SIZE, true); });
    const Run one_fast = median_run(runs, [&] { return flash(small_path, small, 1, true); });
    const double fast_cpu = eight_fast.cpu_s / eight_fast.wall_s / FLEET_SIZE * 100.0;
    row(out, QString("8 × 64 KiB at once with --fast against 1, median of %1").arg(runs),
        QString("%1 s against %2 s; CPU %3 % of one core per device%4")
            .arg(eight_fast.wall_s, 0, 'f', 2)
            .arg(one_fast.wall_s, 0, 'f', 2)
            .arg(fast_cpu, 0, 'f', 1)
            .arg(eight_fast.ok && one_fast.ok ? "" : ", FAILED"),
        "—", "—");
    out << "load average after: " << load_average() << "\n";
    return fast.ok && paced.ok && one.ok && eight.ok ? 0 : 1;
}
