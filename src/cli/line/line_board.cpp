/*
 * Takes one board through its steps in a fixed order and returns a Record of how each went.
 * serve() makes a BoardRun for a single run(), which chains the steps until one fails; step()
 * wraps each of them with timing, events and the handling of exceptions. The steps hand state on
 * through members: check() opens link_ for keep() and flash(), reboot() finds the port that the
 * later steps open, and configure() and test() share after_.
 */
#include "line_board.h"

#include <QElapsedTimer>
#include <QJsonArray>

#include <exception>
#include <functional>
#include <new>

#include "cli_environment.h"
#include "device_link.h"
#include "diagnostic_commands.h"
#include "elapsed.h"
#include "kept_settings.h"
#include "settings_writer.h"

namespace line_board {

namespace {

constexpr double MS_PER_S = 1000.0;

QJsonValue text_or_null(const QString &text)
{
    return text.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(text);
}

// Seconds to the millisecond, as the report keeps them.
double rounded(double seconds)
{
    // For example 12.3456 becomes 12345.6, is rounded to 12346 and ends as 12.346.
    return double(qRound64(seconds * MS_PER_S)) / MS_PER_S;
}

// One board's run: each step timed, told and kept; the first that fails ends it.
class BoardRun
{
public:
    // The port and serial number go into the record here, so it names the board even when the very
    // first step fails.
    BoardRun(const DeviceTarget &target, const Plan &plan, CliEnvironment &environment, Output &output, Events &events)
        : target_(target), plan_(plan), environment_(environment), events_(events),
          context_(target, environment, output, true, true, plan.verbose),
          console_(plan.verbose ? context_.console() : ConsoleSink()), link_(console_, &environment.interrupts),
          after_(console_, &environment.interrupts)
    {
        record_.port = target.port;
        record_.serial = target.info.serial_number;
        link_.config.wait_on_line = plan.flash.fast;
        after_.config.wait_on_line = plan.flash.fast;
    }

    Record run()
    {
        // The && chain stops at the first failure, and an optional step that was not asked for
        // counts as passed without being recorded. With no settings to keep, nothing to configure
        // and no test, a good board has three steps: check, flash and reboot. Restore comes before
        // configure so that the plan's settings are written over the kept ones.
        const bool served = has_row() && step(CHECK_STEP, [this] { return check(); })
                            && (!plan_.keep_settings || step(KEEP_STEP, [this] { return keep(); }))
                            && step(FLASH_STEP, [this] { return flash(); })
                            && step(REBOOT_STEP, [this] { return reboot(); })
                            && (!plan_.keep_settings || step(RESTORE_STEP, [this] { return restore(); }))
                            && (!plan_.configure || step(CONFIGURE_STEP, [this] { return configure(); }))
                            && (plan_.test.isEmpty() || step(TEST_STEP, [this] { return test(); }));
        // A board not served has at least one step, as has_row() too fails only through step(),
        // and the last one is the step that failed.
        record_.status = served ? exit_status::OK : record_.last_step()->status;
        record_.time = QDateTime::currentDateTimeUtc();
        return record_;
    }

private:
    // Runs `body` between its started and ended events, which stay paired whatever `body` throws,
    // since exceptions become failed results. Returns whether run() may go on.
    bool step(const char *name, const std::function<DeviceResult()> &body)
    {
        events_.step_started(target_, QLatin1String(name));
        QElapsedTimer clock;
        clock.start();
        DeviceResult result;
        try {
            result = body();
        } catch (const SerialError &error) {
            // The board left the hub (or its line failed) in the middle of an exchange.
            result = DeviceResult::failure(exit_status::NO_LINK, QStringLiteral("link lost: ") + error.text());
        } catch (const std::bad_alloc &) {
            result = DeviceResult::failure(exit_status::FAILED, QStringLiteral("out of memory"));
        } catch (const std::exception &error) {
            result = DeviceResult::failure(exit_status::FAILED, QString::fromLocal8Bit(error.what()));
        } catch (...) {
            // Nothing may escape a board's thread: that would end the whole line.
            result = DeviceResult::failure(exit_status::FAILED, QStringLiteral("unexpected failure"));
        }
        // A cancelled exchange looks like an unanswered one; the reason is the interrupt.
        if (result.owed_to(environment_.interrupts.fired()))
            result = DeviceResult::interrupted(QStringLiteral("interrupted"));
        Step step;
        step.name = QLatin1String(name);
        step.status = result.status;
        step.interrupted = result.by_interrupt;
        step.error = result.error;
        step.seconds = elapsed_seconds(clock);
        // Appended for failures too: run() takes the board's status from the last step.
        record_.steps.append(step);
        events_.step_ended(target_, step);
        return result.ok();
    }

    // Refused before anything is sent to it: a board the inventory has no row for.
    bool has_row()
    {
        // Passes without leaving a step in the record when there is no inventory or the board has
        // its row.
        if (!plan_.settings.rows || plan_.settings.rows->row_for(target_))
            return true;
        return step(INVENTORY_STEP, [this] {
            return DeviceResult::failure(exit_status::FAILED, plan_.settings.rows->missing_row(target_));
        });
    }

    // Leaves link_ open for keep() and flash(). Only the opening decides the step's result; the
    // version is noted for the record.
    DeviceResult check()
    {
        const DeviceResult opened = link_.open(target_.port);
        if (opened.ok())
            record_.version_before = link_.shown(link_.config.query_text(device_vocabulary::VERSION_KEY));
        return opened;
    }

    DeviceResult keep()
    {
        // Dropped after the call: restore() needs only kept_.
        QJsonObject data;
        return kept_settings::read(context_, link_, &kept_, data);
    }

    DeviceResult flash()
    {
        flash_command::UploadView view;
        const qint64 total = plan_.flash.image.size();
        view.progress = [this, total](int percent, qint64 sent) {
            events_.upload_progress(target_, percent, sent, total);
        };
        if (plan_.verbose)
            view.log = [this](const QString &line) { context_.note(line); };
        // The same data_ is given to await_return() in reboot(), so the two steps have to run in
        // this order.
        const flash_command::Uploaded uploaded = flash_command::upload(context_, link_, plan_.flash, view, data_);
        // As every flash ends, on the line too.
        context_.note(flash_command::rate_text(uploaded));
        return uploaded.result;
    }

    DeviceResult reboot()
    {
        const DeviceResult back = flash_command::await_return(context_, plan_.flash, data_);
        // Both values are taken before the result is judged, so a failed return still records what
        // it found. A missing member reads as an empty string, and an empty port_after_ makes the
        // later steps use the port the board had at first.
        record_.version_after = back.data.value(QStringLiteral("version_after")).toString();
        port_after_ = back.data.value(QStringLiteral("port_after")).toString();
        return back;
    }

    // The restore opens the board where it came back on a link of its own.
    DeviceResult restore()
    {
        const DeviceResult restored = kept_settings::restore(
            context_, kept_, port_after_.isEmpty() ? target_.port : port_after_, plan_.flash.fast, {});
        QStringList keys;
        for (const QJsonValue &key : restored.data.value(QStringLiteral("restored")).toArray())
            keys.append(key.toString());
        // Set even when the list is empty, which tells a restore that wrote nothing back from one
        // that was not run: to_json() writes an empty array for the first and leaves the member
        // out for the second.
        record_.restored = keys;
        return restored;
    }

    // The board after its reboot, where it came back.
    DeviceResult open_after()
    {
        // Whichever of configure() and test() runs first opens the link, and the other finds it
        // connected and uses it again.
        if (after_.serial.is_connected())
            return DeviceResult::success();
        return after_.open(port_after_.isEmpty() ? target_.port : port_after_);
    }

    DeviceResult configure()
    {
        const DeviceResult opened = open_after();
        if (!opened.ok())
            return opened;
        return write_settings(after_, plan_.settings.for_device(target_), true,
                              [this](const QString &line) { context_.note(line); });
    }

    DeviceResult test()
    {
        const DeviceResult opened = open_after();
        if (!opened.ok())
            return opened;
        // The lookup is dereferenced at once, so plan_.test has to name a known diagnostic before
        // the run starts.
        return diagnostic_commands::run_diagnostic(after_, *device_vocabulary::find_diagnostic(plan_.test));
    }

    // References, not copies: they need to last only as long as the serve() call that owns this
    // object.
    const DeviceTarget &target_;
    const Plan &plan_;
    CliEnvironment &environment_;
    Events &events_;
    // The order of declaration matters from here: console_ is made from context_, and both links
    // from console_, and members are initialised in that order.
    DeviceContext context_;
    const ConsoleSink console_;
    // The board as it was plugged in, and after its reboot.
    DeviceLink link_;
    DeviceLink after_;
    QJsonObject data_;
    QString port_after_;
    kept_settings::Kept kept_;
    Record record_;
};

} // namespace

QString Step::result() const
{
    // Asked before the status, so an interrupted step is not reported as lost or failed.
    if (interrupted)
        return QStringLiteral("interrupted");
    switch (status) {
    case exit_status::OK:
        return QStringLiteral("ok");
    case exit_status::NO_LINK:
        return QStringLiteral("lost");
    default:
        return QStringLiteral("failed");
    }
}

// Serial number and versions are present even when unknown, as null, while a step's "error" and
// the record's "restored" appear only when there is something to tell.
QJsonObject Record::to_json() const
{
    QJsonArray step_list;
    for (const Step &step : steps) {
        QJsonObject entry{{QStringLiteral("name"), step.name},
                          {QStringLiteral("result"), step.result()},
                          {QStringLiteral("seconds"), rounded(step.seconds)}};
        if (!step.error.isEmpty())
            entry.insert(QStringLiteral("error"), step.error);
        step_list.append(entry);
    }
    QJsonObject record{{QStringLiteral("time"), time.toString(Qt::ISODate)},
                       {QStringLiteral("port"), port},
                       {QStringLiteral("serial"), text_or_null(serial)},
                       {QStringLiteral("version_before"), text_or_null(version_before)},
                       {QStringLiteral("version_after"), text_or_null(version_after)},
                       {QStringLiteral("steps"), step_list},
                       {QStringLiteral("status"), status}};
    if (restored)
        record.insert(QStringLiteral("restored"), QJsonArray::fromStringList(*restored));
    return record;
}

Record serve(const DeviceTarget &target, const Plan &plan, CliEnvironment &environment, Output &output, Events &events)
{
    return BoardRun(target, plan, environment, output, events).run();
}

} // namespace line_board
