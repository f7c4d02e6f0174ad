/*
 * Implements the test and ping commands as jobs that CommandRun::on_stations hands a DeviceContext
 * and an open DeviceLink. Both talk to the device through the link's config and turn what came
 * back into a DeviceResult whose data carries the measurements on success and failure alike.
 * run_diagnostic() times and judges the test but prints nothing itself; its caller supplies the
 * display through the tick.
 */
#include "diagnostic_commands.h"

#include <QElapsedTimer>
#include <QJsonObject>

#include <vector>

#include "cli_environment.h"
#include "command_run.h"
#include "device_link.h"
#include "device_vocabulary.h"
#include "elapsed.h"
#include "latency_stats.h"

namespace diagnostic_commands {

namespace {

namespace words = device_vocabulary;

// nsecsElapsed() divided by this gives milliseconds: 2,500,000 ns is 2.5 ms.
constexpr double NS_PER_MS = 1e6;
// After an unanswered ping the line must be quiet this long before the next one goes out: a
// late pong would otherwise be counted as the next ping's answer.
constexpr double PING_QUIET = 0.3;
constexpr double PING_QUIET_MAX_WAIT = 2.0;

// Goes through the link's shown(), so a password in the answer stays masked in the error line; an
// empty answer reads as "no answer".
QString quoted_answer(const DeviceLink &link, const DeviceText &answer)
{
    return answer.isEmpty() ? QStringLiteral("no answer") : QStringLiteral("answered '%1'").arg(link.shown(answer));
}

QString ms_text(double ms)
{
    return QStringLiteral("%1 ms").arg(ms, 0, 'f', 2);
}

} // namespace

DeviceResult run_diagnostic(DeviceLink &link, const words::Diagnostic &diagnostic,
                            const std::function<void(double seconds)> &tick)
{
    const QString name = diagnostic.name;
    QElapsedTimer clock;
    clock.start();
    // The tick may be left out, and calling an empty std::function would throw, hence the check.
    const auto ui_tick = [&] {
        if (tick)
            tick(elapsed_seconds(clock));
    };
    // The returned pair only decides the outcome. The texts for the error lines come from
    // last_diagnostic, whose DeviceText form shown() can mask, so they are read after this call.
    const auto [initial, final_answer] = link.config.run_diagnostic(name, diagnostic.timeout, ui_tick);
    const double seconds = elapsed_seconds(clock);
    QJsonObject data{{QStringLiteral("test"), name}, {QStringLiteral("seconds"), seconds}};
    switch (words::diagnostic_outcome(initial, final_answer)) {
    case words::DiagnosticOutcome::NotStarted:
        return DeviceResult::failure(exit_status::FAILED,
                                     QStringLiteral("the device did not start the %1 test (%2)")
                                         .arg(name, quoted_answer(link, link.config.last_diagnostic.first)),
                                     data);
    case words::DiagnosticOutcome::NotFinished:
        return DeviceResult::failure(exit_status::FAILED,
                                     QStringLiteral("the %1 test did not complete within %2 s (%3)")
                                         .arg(name)
                                         .arg(diagnostic.timeout)
                                         .arg(quoted_answer(link, link.config.last_diagnostic.second)),
                                     data);
    case words::DiagnosticOutcome::Finished:
        break;
    }
    return DeviceResult::success(data);
}

int test(CommandRun &run)
{
    // The argument must name a known diagnostic, as the lookup's pointer is dereferenced here. The
    // job captures the copy by value.
    const words::Diagnostic diagnostic = *words::find_diagnostic(run.invocation.arguments.first());
    return run.on_stations([diagnostic](DeviceContext &context, DeviceLink &link) {
        const QString name = diagnostic.name;
        qint64 shown_seconds = -1;
        // A counter on a terminal while the device runs the scenario.
        const auto tick = [&](double seconds) {
            // Ticks come far more often than the text changes, so the status is rewritten only on
            // a new whole second: 0.95 truncates to 0, 1.02 to 1. Starting from -1 lets 0 s be
            // shown.
            if (qint64(seconds) != shown_seconds) {
                shown_seconds = qint64(seconds);
                context.set_status(QStringLiteral("%1 test: %2 s").arg(name).arg(shown_seconds));
            }
        };
        const DeviceResult result = run_diagnostic(link, diagnostic, tick);
        context.end_status();
        if (result.ok())
            context.print(QStringLiteral("%1 test passed in %2 s")
                              .arg(name)
                              .arg(result.data.value(QStringLiteral("seconds")).toDouble(), 0, 'f', 1));
        return result;
    });
}

int ping(CommandRun &run)
{
    const int count = run.invocation.count;
    return run.on_stations([count](DeviceContext &context, DeviceLink &link) {
        std::vector<double> answered_ms;
        // After Ctrl-C no further ping goes out; the report counts the ones that did.
        int sent = 0;
        for (; sent < count && !link.config.is_cancelled(); ++sent) {
            QElapsedTimer clock;
            clock.start();
            if (link.config.ping())
                answered_ms.push_back(double(clock.nsecsElapsed()) / NS_PER_MS);
            else
                link.config.drain_until_quiet(PING_QUIET, PING_QUIET_MAX_WAIT);
        }
        const latency_stats::Summary summary = latency_stats::summarize(answered_ms);
        const int answered = int(answered_ms.size());
        const QJsonObject data{{QStringLiteral("sent"), sent},
                               {QStringLiteral("answered"), answered},
                               {QStringLiteral("min_ms"), summary.min_ms},
                               {QStringLiteral("median_ms"), summary.median_ms},
                               {QStringLiteral("p99_ms"), summary.p99_ms}};
        QString line = QStringLiteral("%1 pings, %2 answered").arg(sent).arg(answered);
        if (answered > 0)
            line += QStringLiteral(": min %1, median %2, 99th percentile %3")
                        .arg(ms_text(summary.min_ms), ms_text(summary.median_ms), ms_text(summary.p99_ms));
        context.print(line);
        // Compared with count rather than sent, so a run that an interrupt cut short fails even
        // when each ping it sent was answered. With count 10, 4 sent and 3 answered, the reason
        // reads "1 of 4 pings unanswered".
        if (answered < count)
            return DeviceResult::failure(
                exit_status::FAILED, QStringLiteral("%1 of %2 pings unanswered").arg(sent - answered).arg(sent), data);
        return DeviceResult::success(data);
    });
}

} // namespace diagnostic_commands
