// bench-app memory: what the Debug tab holds per line, and what its Clear gives back.
#include <QApplication>
#include <QLocale>
#include <QPushButton>
#include <cstdio>
#include <malloc.h>

#include "bench_app.h"
#include "bench_app_traffic.h"
#include "debug_tab.h"
#include "main_window.h"
#include "process_stats.h"
#include "transfer_estimate.h"
#include "window_parts.h"

namespace bench_app {

namespace {

// After Clear the resident size may exceed what is still allocated by this share of what the full
// console took: pages that hold a few live blocks among freed ones.
constexpr double CLEAR_SLACK = 0.05;

struct Memory
{
    double rss_kib = 0;
    // What malloc has handed out and not had back, its own mappings for large blocks included; free
    // pages it keeps do not count.
    double allocated_kib = 0;
};

Memory memory_now()
{
    const struct mallinfo2 heap = mallinfo2();
    return {double(process_stats::status_kib("VmRSS")), double(heap.uordblks + heap.hblkhd) / double(BYTES_PER_KIB)};
}

} // namespace

// What the console holds per line, and what its Clear gives back to the system. Two rounds of
// filling and clearing: the second shows whether what the first Clear kept is used again.
int run_memory(int argc, char **argv, int target_lines)
{
    QApplication app(argc, argv);
    MainWindow window;
    show_logging(window);
    const WindowParts parts(window);
    DebugTab &debug_tab = *parts.debug_tab();
    const Memory empty = memory_now();
    constexpr int ROUNDS = 2;
    Memory full[ROUNDS];
    Memory cleared[ROUNDS];
    int lines = 0;
    for (int round = 0; round < ROUNDS; ++round) {
        TrafficFeed feed;
        lines = 0;
        while (lines < target_lines) {
            lines = feed.append(debug_tab, CONSOLE_BATCH_LINES, target_lines);
            QApplication::processEvents();
        }
        full[round] = memory_now();
        parts.clear_btn()->click();
        QApplication::processEvents();
        cleared[round] = memory_now();
        std::fprintf(stderr,
                     "memory (%s), round %d: empty console RSS %.0f kB, allocated %.0f kB; %d lines RSS %.0f kB, "
                     "allocated %.0f kB; after Clear RSS %.0f kB, allocated %.0f kB\n",
                     qPrintable(platform_name()), round + 1, empty.rss_kib, empty.allocated_kib, lines,
                     full[round].rss_kib, full[round].allocated_kib, cleared[round].rss_kib,
                     cleared[round].allocated_kib);
    }
    const auto mib_over_empty = [&empty](const Memory &m, double Memory::*field) {
        return (m.*field - empty.*field) / KIB_PER_MIB;
    };
    const double growth = mib_over_empty(full[0], &Memory::rss_kib);
    const Memory &last = cleared[ROUNDS - 1];
    const double kept = mib_over_empty(last, &Memory::rss_kib);
    const double kept_allocated = mib_over_empty(last, &Memory::allocated_kib);
    row(QStringLiteral("Debug tab memory, %1 traced lines held, then Clear, twice over (%2)")
            .arg(QLocale(QLocale::English).toString(lines))
            .arg(platform_name()),
        QStringLiteral("held: resident +%1 MiB, %2 bytes per line (allocated +%3 MiB); second fill +%4 MiB; after "
                       "Clear: resident +%5 MiB over the empty console, of it still allocated +%6 MiB")
            .arg(growth, 0, 'f', 1)
            .arg(growth * KIB_PER_MIB * double(BYTES_PER_KIB) / lines, 0, 'f', 0)
            .arg(mib_over_empty(full[0], &Memory::allocated_kib), 0, 'f', 1)
            .arg(mib_over_empty(full[ROUNDS - 1], &Memory::rss_kib), 0, 'f', 1)
            .arg(kept, 0, 'f', 1)
            .arg(kept_allocated, 0, 'f', 1),
        QStringLiteral("after Clear, resident ≤ still allocated + %1 % of the growth").arg(CLEAR_SLACK * 100),
        growth > 0 && kept <= kept_allocated + CLEAR_SLACK * growth);
    return 0;
}

} // namespace bench_app
