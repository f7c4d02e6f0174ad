// Loaded at QGuiApplication's construction. At the first expose of a top-level window it notes the
// time since the launcher spawned the process; once that expose's paint has been delivered it notes
// the time again, waits for the program to settle, samples its memory, writes one line to the file
// named by ZELVO_PROBE_OUT and ends the event loop.
//
// Output: plugin_ms expose_ms painted_ms rss_kib rss_anon_kib
// (milliseconds since ZELVO_PROBE_T0_NS, a CLOCK_MONOTONIC time taken by the launcher just before
// it spawned the process; kB from /proc/self/status).
#include "startup_probe.h"
#include "process_stats.h"

#include <QCoreApplication>
#include <QEvent>
#include <QTimer>
#include <QWindow>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {

constexpr int SETTLE_MS = 500;
constexpr double NS_PER_MS = 1e6;

class StartupProbe : public QObject
{
public:
    StartupProbe() : t0_ns_(std::atoll(qgetenv("ZELVO_PROBE_T0_NS").constData())), plugin_ms_(since_t0())
    {
        QCoreApplication::instance()->installEventFilter(this);
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::Expose || expose_ms_ >= 0)
            return false;
        auto *window = qobject_cast<QWindow *>(watched);
        if (!window || !window->isTopLevel() || !window->isExposed())
            return false;
        expose_ms_ = since_t0();
        // Queued behind the expose: runs once the window has painted and flushed its content.
        QTimer::singleShot(0, this, [this] {
            painted_ms_ = since_t0();
            QTimer::singleShot(SETTLE_MS, this, [this] { finish(); });
        });
        return false;
    }

private:
    double since_t0() const { return double(process_stats::monotonic_ns() - t0_ns_) / NS_PER_MS; }

    void finish()
    {
        const QByteArray path = qgetenv("ZELVO_PROBE_OUT");
        if (FILE *out = std::fopen(path.constData(), "w")) {
            std::fprintf(out, "%.3f %.3f %.3f %lld %lld\n", plugin_ms_, expose_ms_, painted_ms_,
                         process_stats::status_kib("VmRSS"), process_stats::status_kib("RssAnon"));
            std::fclose(out);
        }
        QCoreApplication::quit();
    }

    const qint64 t0_ns_;
    const double plugin_ms_;
    double expose_ms_ = -1;
    double painted_ms_ = -1;
};

} // namespace

QObject *StartupProbePlugin::create(const QString &key, const QString &)
{
    if (key.compare(QLatin1String("zelvostartupprobe"), Qt::CaseInsensitive) != 0)
        return nullptr;
    return new StartupProbe;
}
