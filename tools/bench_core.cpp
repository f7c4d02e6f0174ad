// Figures of the core against a device that answers at once: the watchdog ping's latency, the
// configuration dump, and a 256 KiB upload against the floor the protocol's fixed waits set.
#include <QCoreApplication>
#include <QTextStream>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <sys/resource.h>
#include <vector>

#include "bench_table.h"
#include "config_manager.h"
#include "ota_manager.h"
#include "process_stats.h"
#include "serial_manager.h"
#include "simulated_device.h"

namespace {

using Clock = std::chrono::steady_clock;
using bench_table::row;

constexpr int PING_EXCHANGES = 200;
constexpr int DUMP_RUNS = 5;
// Keep this a whole multiple of CHUNK_SIZE: the integer division below drops a partial last chunk,
// which would leave the floor one exchange short.
constexpr int IMAGE_SIZE = 256 * 1024;
// 256 chunks plus INIT and VERIFY, each at least the 0.2 s settle wait, then the 0.5 s after APPLY;
// and the quiet line before INIT and before VERIFY, and after VERIFY's OK.
constexpr int FLOOR_EXCHANGES = IMAGE_SIZE / CHUNK_SIZE + 2;
// With 256 chunks that is 258 exchanges × 0.2 s + 0.5 s = 52.1 s, before the quiet windows are
// added.
constexpr double PROTOCOL_FLOOR_S = FLOOR_EXCHANGES * OTAManager::SETTLE_DELAY + OTAManager::APPLY_DELAY;
constexpr double QUIET_WINDOWS_S = 2 * OTAManager::LINE_QUIET + OTAManager::VERIFY_QUIET;
constexpr double UPLOAD_FLOOR_S = PROTOCOL_FLOOR_S + QUIET_WINDOWS_S;

constexpr double TARGET_PING_MEDIAN_MS = 12.0;
// Two percent of a floor of some 52 s is about 1 s, or roughly 4 ms of overhead for each of the
// 258 exchanges.
constexpr double TARGET_UPLOAD_RATIO = 1.02;
constexpr double TARGET_CPU_PERCENT = 5.0;

double ms_since(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Nearest-rank percentile of an already sorted list.
double percentile(const std::vector<double> &sorted, double p)
{
    // Ranks count from 1: of 200 values, p = 50 gives rank 100 (index 99) and p = 99 gives rank
    // 198; of five, p = 50 gives ceil(2.5) = 3. The list must hold at least one value.
    const size_t rank = size_t(std::max(1.0, std::ceil(p / 100.0 * double(sorted.size()))));
    return sorted[std::min(rank, sorted.size()) - 1];
}

QByteArray test_image()
{
    QByteArray image(IMAGE_SIZE, Qt::Uninitialized);
    quint32 state = 0x12345678;
    for (char &byte : image) {
        // The fixed seed gives the same image on every run. The product wraps modulo 2^32, and the
        // top byte is taken because the low bits of such a generator repeat after short periods.
        state = state * 1664525u + 1013904223u;
        byte = char(state >> 24);
    }
    return image;
}

const char *verdict(bool met)
{
    return met ? "met" : "NOT MET";
}

const char *pass_or_miss(bool met)
{
    return met ? "pass" : "**miss**";
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);

    // Declared before the serial manager, so on every return path it is destroyed after it and the
    // port's far end outlives the link.
    SimulatedDevice device;
    // Nothing reads the requests back: the device as zelvo-sim runs it.
    device.set_request_log(false);
    if (!device.start()) {
        out << "Cannot start the simulated device\n";
        return 1;
    }
    SerialManager serial;
    if (!serial.connect(device.port_path())) {
        out << "Cannot open " << device.port_path() << "\n";
        return 1;
    }
    ConfigManager config(serial);

    std::vector<double> pings;
    int answered = 0;
    for (int i = 0; i < PING_EXCHANGES; ++i) {
        const Clock::time_point start = Clock::now();
        // An unanswered ping is timed like the others, so the median alone could look good while
        // replies are missing; the verdict therefore also asks that all 200 were answered.
        answered += config.ping() ? 1 : 0;
        pings.push_back(ms_since(start));
    }
    std::sort(pings.begin(), pings.end());
    const double ping_median = percentile(pings, 50);
    out << QString("ping: %1 exchanges, %2 answered, median %3 ms, p99 %4 ms (target: median <= %5 ms, %6)\n")
               .arg(PING_EXCHANGES)
               .arg(answered)
               .arg(ping_median, 0, 'f', 2)
               .arg(percentile(pings, 99), 0, 'f', 2)
               .arg(TARGET_PING_MEDIAN_MS)
               .arg(verdict(ping_median <= TARGET_PING_MEDIAN_MS && answered == PING_EXCHANGES));
    row(out, QString("`ping` latency over %1 exchanges").arg(PING_EXCHANGES),
        QString("median %1 ms, 99th percentile %2 ms, %3 answered")
            .arg(ping_median, 0, 'f', 2)
            .arg(percentile(pings, 99), 0, 'f', 2)
            .arg(answered),
        QString("median ≤ %1 ms").arg(TARGET_PING_MEDIAN_MS),
        pass_or_miss(ping_median <= TARGET_PING_MEDIAN_MS && answered == PING_EXCHANGES));

    std::vector<double> dumps;
    int dump_keys = 0;
    for (int i = 0; i < DUMP_RUNS; ++i) {
        const Clock::time_point start = Clock::now();
        // Overwritten by each run, so the key count printed is that of the last one.
        dump_keys = int(config.get_all_config().size());
        dumps.push_back(ms_since(start));
    }
    std::sort(dumps.begin(), dumps.end());
    out << QString("get_all_config: median %1 ms over %2 runs, %3 keys (fixed wait %4 ms)\n")
               .arg(percentile(dumps, 50), 0, 'f', 1)
               .arg(DUMP_RUNS)
               .arg(dump_keys)
               .arg(ConfigManager::DUMP_WAIT * 1000);
    row(out, QString("`get_all_config` (%1 keys), median of %2").arg(dump_keys).arg(DUMP_RUNS),
        QString("%1 ms (the protocol's fixed %2 ms wait)")
            .arg(percentile(dumps, 50), 0, 'f', 1)
            .arg(ConfigManager::DUMP_WAIT * 1000),
        "—", "—");
    // The upload lasts at least as long as its floor; without the flush, the figures so far could
    // sit in the stream's buffer until it ends.
    out.flush();

    const QByteArray image = test_image();
    OTAManager ota(serial);
    // Both counters run from earlier on, so the readings before the upload are subtracted to leave
    // out the pings and dumps. RUSAGE_THREAD covers only the calling thread, so upload_firmware
    // and both of its readings have to stay on this one.
    const double cpu_process_before = process_stats::cpu_seconds(RUSAGE_SELF);
    const double cpu_thread_before = process_stats::cpu_seconds(RUSAGE_THREAD);
    const Clock::time_point start = Clock::now();
    const bool uploaded = ota.upload_firmware(image);
    const double wall_s = ms_since(start) / 1000.0;
    const double cpu_process = process_stats::cpu_seconds(RUSAGE_SELF) - cpu_process_before;
    const double cpu_thread = process_stats::cpu_seconds(RUSAGE_THREAD) - cpu_thread_before;
    // Compared only after the clock and CPU readings, so that checking 256 KiB adds nothing to the
    // figures.
    const bool intact = device.received_image() == image && device.applied();
    // An upload that fails early can give a ratio far below 1, which is why the verdicts test
    // uploaded and intact as well.
    const double ratio = wall_s / UPLOAD_FLOOR_S;
    // CPU time of all threads is summed, so 0.52 s over 52 s is 1 %, and several busy threads
    // could pass 100 %.
    const double cpu_percent = cpu_process / wall_s * 100.0;
    out << QString("upload 256 KiB: %1, image %2, %3 s, floor %4 s, ratio %5 (target: <= %6, %7)\n")
               .arg(uploaded ? "succeeded" : "FAILED")
               .arg(intact ? "received intact and applied" : "NOT received intact")
               .arg(wall_s, 0, 'f', 2)
               .arg(UPLOAD_FLOOR_S, 0, 'f', 1)
               .arg(ratio, 0, 'f', 4)
               .arg(TARGET_UPLOAD_RATIO)
               .arg(verdict(uploaded && intact && ratio <= TARGET_UPLOAD_RATIO));
    row(out, QString("upload of a %1 KiB image").arg(IMAGE_SIZE / 1024),
        QString("%1 s, %2 × the floor of %3 s (the protocol's %4 exchanges × %5 s + %6 s, and %7 s of quiet line)%8")
            .arg(wall_s, 0, 'f', 2)
            .arg(ratio, 0, 'f', 4)
            .arg(UPLOAD_FLOOR_S, 0, 'f', 1)
            .arg(FLOOR_EXCHANGES)
            .arg(OTAManager::SETTLE_DELAY)
            .arg(OTAManager::APPLY_DELAY)
            .arg(QUIET_WINDOWS_S, 0, 'f', 1)
            .arg(uploaded && intact ? "" : ", NOT received intact"),
        QString("≤ %1 × floor").arg(TARGET_UPLOAD_RATIO),
        pass_or_miss(uploaded && intact && ratio <= TARGET_UPLOAD_RATIO));
    out << QString("upload CPU: %1 % of one core for the process (user+sys %2 s; host thread alone %3 %)"
                   " (target: <= %4 %, %5)\n")
               .arg(cpu_percent, 0, 'f', 2)
               .arg(cpu_process, 0, 'f', 3)
               .arg(cpu_thread / wall_s * 100.0, 0, 'f', 2)
               .arg(TARGET_CPU_PERCENT)
               .arg(verdict(cpu_percent <= TARGET_CPU_PERCENT));
    row(out, "CPU time during the upload",
        QString("%1 % of one core (whole process, simulated device included; host thread alone %2 %)")
            .arg(cpu_percent, 0, 'f', 2)
            .arg(cpu_thread / wall_s * 100.0, 0, 'f', 2),
        QString("≤ %1 %").arg(TARGET_CPU_PERCENT), pass_or_miss(cpu_percent <= TARGET_CPU_PERCENT));
    serial.disconnect();
    // Missed targets show only in the printed verdicts; the exit status tells whether the upload
    // succeeded and arrived intact.
    return uploaded && intact ? 0 : 1;
}
