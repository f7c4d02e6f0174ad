// Figures of the whole application, each printed as a markdown table row with its target:
//
//   bench-app startup [--runs N] [--label TEXT] [--parts] [--seed N]
//                                                 start-up time and memory of setup-zelvo against
//                                                 bare-window, both measured by the start-up probe,
//                                                 in rounds of a random order (--seed repeats a run's);
//                                                 --parts adds what each part of the first screen costs
//   bench-app idle [--seconds N] [--logging]      CPU of the connected window with only the
//                                                 watchdog at work (the device runs in a child process)
//   bench-app console [--lines N] [--runs N]      cost per line of the Debug tab as its console grows
//   bench-app memory [--lines N]                  memory per line of the Debug tab, and after its Clear
//   bench-app upload [--ser2net tcp|rfc2217]      the window's own upload of a 256 KiB image at the
//                                                 protocol's pace, against its floor (the device runs
//                                                 in a child process); with --ser2net through a
//                                                 ser2net on the loopback, named by its URL
//
#include <QByteArray>
#include <QString>
#include <QTextStream>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <random>

#include "bench_app.h"
#include "bench_table.h"

namespace bench_app {

QString platform_name()
{
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    return platform.isEmpty() ? QStringLiteral("default platform") : QString::fromLatin1(platform);
}

void row(const QString &what, const QString &measured, const QString &target, std::optional<bool> met)
{
    // Flushed at once, as the stream goes: a run cut short keeps the rows it printed.
    QTextStream out(stdout);
    bench_table::row(out, what, measured, target, met ? bench_table::pass_or_miss(*met) : "—");
}

} // namespace bench_app

namespace {

constexpr int DEFAULT_STARTUP_RUNS = 20;
constexpr int DEFAULT_IDLE_SECONDS = 60;
constexpr int DEFAULT_CONSOLE_LINES = 10000;
constexpr int DEFAULT_CONSOLE_RUNS = 3;
constexpr int DEFAULT_MEMORY_LINES = 200000;

int usage()
{
    std::fprintf(stderr, "usage: bench-app startup [--runs N] [--label TEXT] [--parts] [--seed N]\n"
                         "       bench-app idle [--seconds N] [--logging]\n"
                         "       bench-app console [--lines N] [--runs N]\n"
                         "       bench-app memory [--lines N]\n"
                         "       bench-app upload [--ser2net tcp|rfc2217]\n");
    return 2;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 2)
        return usage();
    const QByteArray mode = argv[1];
    int runs = 0;
    int seconds = DEFAULT_IDLE_SECONDS;
    int lines = 0;
    bool logging = false;
    bool parts = false;
    std::optional<std::uint64_t> seed;
    QString label = bench_app::platform_name();
    QString ser2net_scheme;
    for (int i = 2; i < argc; ++i) {
        const bool has_value = i + 1 < argc;
        if (std::strcmp(argv[i], "--runs") == 0 && has_value)
            runs = std::atoi(argv[++i]);
        else if (std::strcmp(argv[i], "--label") == 0 && has_value)
            label = QString::fromLocal8Bit(argv[++i]);
        else if (std::strcmp(argv[i], "--seconds") == 0 && has_value)
            seconds = std::atoi(argv[++i]);
        else if (std::strcmp(argv[i], "--lines") == 0 && has_value)
            lines = std::atoi(argv[++i]);
        else if (std::strcmp(argv[i], "--logging") == 0)
            logging = true;
        else if (std::strcmp(argv[i], "--ser2net") == 0 && has_value
                 && (std::strcmp(argv[i + 1], "tcp") == 0 || std::strcmp(argv[i + 1], "rfc2217") == 0))
            ser2net_scheme = QString::fromLatin1(argv[++i]);
        else if (std::strcmp(argv[i], "--parts") == 0)
            parts = true;
        else if (std::strcmp(argv[i], "--seed") == 0 && has_value) {
            bool ok = false;
            seed = QByteArray(argv[++i]).toULongLong(&ok);
            if (!ok)
                return usage();
        } else
            return usage();
    }
    // Only the program's own name goes on to QApplication.
    int qt_argc = 1;
    if (mode == "startup" && runs >= 0) {
        // Unless given, a seed of its own for every run, printed so that the run can be repeated.
        if (!seed)
            seed = (std::uint64_t(std::random_device{}()) << 32) | std::random_device{}();
        return bench_app::run_startup(runs > 0 ? runs : DEFAULT_STARTUP_RUNS, label, parts, *seed);
    }
    if (mode == "idle" && seconds > 0)
        return bench_app::run_idle(qt_argc, argv, seconds, logging);
    if (mode == "console" && lines >= 0 && runs >= 0)
        return bench_app::run_console(qt_argc, argv, lines > 0 ? lines : DEFAULT_CONSOLE_LINES,
                                      runs > 0 ? runs : DEFAULT_CONSOLE_RUNS);
    if (mode == "memory" && lines >= 0)
        return bench_app::run_memory(qt_argc, argv, lines > 0 ? lines : DEFAULT_MEMORY_LINES);
    if (mode == "upload" && (argc == 2 || !ser2net_scheme.isEmpty()))
        return bench_app::run_upload(qt_argc, argv, ser2net_scheme);
    return usage();
}
