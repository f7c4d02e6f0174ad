// bench-cli --ser2net: zelvo-cli's 256 KiB upload through a ser2net of its own on the loopback
// (chardelay false), by both URL forms, against the pseudo-terminal directly in the same rounds, and
// the time of one exchange each way.
#include <QStringList>
#include <cstdio>
#include <memory>
#include <vector>

#include "bench_cli.h"
#include "bench_stats.h"
#include "bench_table.h"
#include "process_stats.h"
#include "ser2net_rig.h"
#include "serial_manager.h"
#include "simulated_device.h"

namespace bench_cli {

namespace {

using bench_stats::Interval;
using bench_stats::median;
using bench_table::interval_text;
using bench_table::pass_or_miss;
using bench_table::row;

constexpr double TARGET_SER2NET_FAST_RATIO = 1.2;
constexpr double TARGET_SER2NET_PACED_RATIO = 1.01;
// Exchanges of the one-exchange figure, each way.
constexpr int EXCHANGES = 500;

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
        device.set_request_log(false);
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
    Run run = run_child(ZELVO_CLI_BIN, arguments, usable_cores());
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

} // namespace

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

} // namespace bench_cli
