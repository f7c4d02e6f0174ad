/*
 * Runs one job against several devices in parallel and gathers what comes back, a result or an
 * exception, as one Outcome per device. run() starts a thread per target, each calling run_one()
 * and writing into its own slot of a vector, waits for them all, then folds the statuses into one
 * exit status. run_one() prints a device's failure from that device's thread, so those lines come
 * in the order the devices finish and before the final report. The environment and the output are
 * shared by all the threads.
 */
#include "fleet.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QThread>

#include <algorithm>
#include <exception>
#include <memory>
#include <new>
#include <vector>

#include "cli_environment.h"
#include "elapsed.h"
#include "json_report.h"
#include "output.h"
#include "serial_manager.h"
#include "terminal_text.h"

namespace {

// As a human-readable line shows it; the JSON has the error as it is.
QString result_text(const DeviceResult &result)
{
    if (result.ok())
        return QStringLiteral("ok");
    return (result.warning ? QStringLiteral("warning: ") : QStringLiteral("error: "))
           + terminal_text::printable(result.error);
}

QString seconds_text(double seconds)
{
    return QStringLiteral("%1 s").arg(seconds, 0, 'f', 1);
}

} // namespace

Fleet::Fleet(CliEnvironment &environment, Output &output, const QString &command, bool json, bool verbose)
    : environment_(environment), output_(output), command_(command), json_(json), verbose_(verbose)
{}

// Turns an exception from the job into a failed result, so run() finds a filled-in Outcome
// whichever way the job ends.
Fleet::Outcome Fleet::run_one(const DeviceTarget &target, const DeviceJob &job, bool several)
{
    Outcome outcome;
    outcome.target = target;
    QElapsedTimer clock;
    clock.start();
    DeviceContext context(outcome.target, environment_, output_, several, json_, verbose_);
    try {
        outcome.result = job(context);
    } catch (const NetworkError &error) {
        // A port URL's connection dropped (or ser2net turned us away): the network's own words.
        outcome.result = DeviceResult::failure(exit_status::NO_LINK, error.text());
    } catch (const SerialError &error) {
        // The device vanished from the bus (or the link failed) in the middle of an exchange.
        outcome.result = DeviceResult::failure(exit_status::NO_LINK, QStringLiteral("link lost: ") + error.text());
    } catch (const std::bad_alloc &) {
        // This handler has to stand before the one for std::exception, the base class of
        // std::bad_alloc, or it would never be reached.
        outcome.result = DeviceResult::failure(exit_status::FAILED, QStringLiteral("out of memory"));
    } catch (const std::exception &error) {
        outcome.result = DeviceResult::failure(exit_status::FAILED, QString::fromLocal8Bit(error.what()));
    } catch (...) {
        // Nothing may escape a device's thread: that would abort every other device's work.
        outcome.result = DeviceResult::failure(exit_status::FAILED, QStringLiteral("unexpected failure"));
    }
    // Reached after an exception too, and done before this device's error line is printed.
    context.end_status();
    // A cancelled exchange looks like an unanswered one; the reason is the interrupt.
    if (outcome.result.owed_to(environment_.interrupts.fired()))
        outcome.result = DeviceResult::interrupted(QStringLiteral("interrupted"), outcome.result.data);
    outcome.seconds = elapsed_seconds(clock);
    if (!outcome.result.ok())
        output_.err_line(terminal_text::printable(target.port) + QStringLiteral(": ") + result_text(outcome.result));
    return outcome;
}

int Fleet::run(const QList<DeviceTarget> &targets, const DeviceJob &job)
{
    const bool several = targets.size() > 1;
    // Sized in full before the first thread starts: the vector never grows afterwards, so each
    // thread can write its own element without a lock.
    std::vector<Outcome> outcomes(size_t(targets.size()));
    // A QThread (not a bare std::thread) so each port gets the event dispatcher Qt's serial
    // port expects in the thread that owns it.
    std::vector<std::unique_ptr<QThread>> threads;
    for (qsizetype i = 0; i < targets.size(); ++i) {
        // i is captured by value because the loop goes on changing it. The rest is captured by
        // reference, which holds only because run() waits for every thread before it returns.
        threads.emplace_back(QThread::create([&, i] { outcomes[size_t(i)] = run_one(targets[i], job, several); }));
        threads.back()->start();
    }
    for (const auto &thread : threads)
        thread->wait();

    // The worst status is the greatest number, so the order of the exit_status values matters
    // here. With no targets it stays OK.
    int worst = exit_status::OK;
    for (const Outcome &outcome : outcomes)
        worst = std::max(worst, outcome.result.status);
    // An interrupt decides the status even when the devices' own results were ok.
    if (environment_.interrupts.fired())
        worst = environment_.interrupts.exit_status();
    if (json_)
        output_.out_line(QString::fromUtf8(document(outcomes, worst)));
    else if (several)
        print_summary(outcomes);
    return worst;
}

void Fleet::print_summary(const std::vector<Outcome> &outcomes)
{
    const QString port_title = QStringLiteral("PORT");
    const QString result_title = QStringLiteral("RESULT");
    qsizetype port_width = port_title.size();
    qsizetype result_width = result_title.size();
    for (const Outcome &outcome : outcomes) {
        // Measured on the same printable text the rows show, so the columns line up. A longest
        // port of 12 characters gives a column of 14 with the gap of two.
        port_width = std::max(port_width, terminal_text::printable(outcome.target.port).size());
        result_width = std::max(result_width, result_text(outcome.result).size());
    }
    const auto row = [&](const QString &port, const QString &result, const QString &time) {
        output_.out_line(port.leftJustified(port_width + 2) + result.leftJustified(result_width + 2) + time);
    };
    output_.out_line(QString());
    row(port_title, result_title, QStringLiteral("TIME"));
    for (const Outcome &outcome : outcomes)
        row(terminal_text::printable(outcome.target.port), result_text(outcome.result), seconds_text(outcome.seconds));
}

QByteArray Fleet::document(const std::vector<Outcome> &outcomes, int worst) const
{
    QJsonArray devices;
    int failed = 0;
    for (const Outcome &outcome : outcomes) {
        // Whatever is not ok() counts, warnings included: one such device among three gives "1 of
        // 3 devices failed".
        failed += outcome.result.ok() ? 0 : 1;
        devices.append(json_report::device_entry(outcome.target.port, outcome.result, outcome.seconds));
    }
    const QString error =
        failed == 0 ? QString() : QStringLiteral("%1 of %2 devices failed").arg(failed).arg(qsizetype(outcomes.size()));
    return json_report::document(command_, worst, error, devices);
}
