/*
 * Replays a fixed cycle of requests and answers into a Debug tab, keeping its place between calls,
 * and separately brings a window to the state where that tab is shown and logging.
 */
#include "bench_app_traffic.h"

#include <QApplication>
#include <QCheckBox>
#include <QTabWidget>
#include <algorithm>

#include "debug_tab.h"
#include "main_window.h"
#include "window_parts.h"

namespace bench_app {

namespace {

// A dump every this many watchdog exchanges, as after a reconnect.
constexpr int DUMP_EVERY_EXCHANGES = 10;

} // namespace

TrafficFeed::TrafficFeed()
{
    const QString dump =
        QStringLiteral("version=1.2.3;device=StationZelvo;mode=MOAS;transport=USB;dhcp=on;ip=192.168.1.100;"
                       "gateway=192.168.1.1;netmask=255.255.255.0;port=28050;broker=192.168.1.50:1883;"
                       "mqtt_client=antenna_box;mqtt_user=user;mqtt_pass=****;config_end;");
    const Exchange ping{QStringLiteral("#ping?;"), QStringLiteral("pong;"), 2};
    // One line for the request plus one per semicolon in the dump, 14 here, so 15.
    const Exchange config{QStringLiteral("#config?;"), dump, int(1 + dump.count(QLatin1Char(';')))};
    cycle_.assign(DUMP_EVERY_EXCHANGES - 1, ping);
    cycle_.push_back(config);
}

int TrafficFeed::append(DebugTab &tab, int lines, int limit)
{
    const int batch_end = std::min(held_ + lines, limit);
    // Tested only between exchanges, so the tally can pass the end: a cycle is 9 × 2 + 15 = 33
    // lines, and a first batch of 100 stops at 101.
    while (held_ < batch_end) {
        const Exchange &e = cycle_[next_++ % cycle_.size()];
        tab.append_tx(e.sent);
        tab.append_rx(e.answer);
        held_ += e.lines;
    }
    return held_;
}

void show_logging(MainWindow &window)
{
    const WindowParts parts(window);
    window.show();
    parts.tabs()->setCurrentWidget(parts.debug_tab());
    parts.enable_logging()->setChecked(true);
    // Handles the events already queued by the steps above before the caller goes on.
    QApplication::processEvents();
}

} // namespace bench_app
