#pragma once

// The Debug tab's traffic for bench-app's console and memory groups: the lines the watchdog and a
// connect hand the tab, fed a batch at a time, and the window as a user following them has it.
#include <QString>
#include <cstddef>
#include <vector>

class DebugTab;
class MainWindow;

namespace bench_app {

// Lines appended between two runs of the event loop; an exchange is never split.
constexpr int CONSOLE_BATCH_LINES = 100;

// The traffic the watchdog and a connect produce, as the trace callback hands it over.
struct Exchange
{
    QString sent;
    QString answer;
    int lines = 0;
};

// Hands the Debug tab the traffic of the window's exchanges, a batch at a time.
class TrafficFeed
{
public:
    TrafficFeed();

    // Whole exchanges until at least `lines` lines more are in, or `limit` lines are held; the
    // lines held afterwards.
    int append(DebugTab &tab, int lines, int limit);

private:
    std::vector<Exchange> cycle_;
    size_t next_ = 0;
    int held_ = 0;
};

// The main window shown with the Debug tab in front and logging, as a user following the traffic has it.
void show_logging(MainWindow &window);

} // namespace bench_app
