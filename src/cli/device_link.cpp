/*
 * Opens the link to one device, makes sure a StationZelvo answers on it, and turns failures to
 * open or keep it into results with a reason. on_station() wraps a job in this: the job is called
 * only after open() has succeeded. An interrupt cancels the clients at once, or waits while an
 * InterruptHold is in force. held_, deferred_ and cancelled_ carry that decision and are touched
 * under hold_mutex_.
 */
#include "device_link.h"

#include "cli_environment.h"
#include "command_line.h"
#include "device_context.h"
#include "device_type.h"
#include "port_url.h"

DeviceLink::DeviceLink(const ConsoleSink &console, InterruptHub *interrupts)
{
    serial.console = console;
    config.console = console;
    if (interrupts)
        cancellable_.emplace(*interrupts, [this] { interrupt(); });
}

void DeviceLink::interrupt()
{
    const std::lock_guard<std::mutex> lock(hold_mutex_);
    if (held_)
        deferred_ = true;
    else
        cancel_now();
}

// Both callers hold hold_mutex_, so this must not lock it again. Once cancelled_ is set, no new
// hold takes effect.
void DeviceLink::cancel_now()
{
    cancelled_ = true;
    config.cancel();
    serial.cancel();
}

DeviceLink::InterruptHold::InterruptHold(DeviceLink &link) : link_(link)
{
    const std::lock_guard<std::mutex> lock(link_.hold_mutex_);
    // A hold made inside another, or after a cancel, does nothing: its destructor then returns
    // early and leaves the outer hold in force.
    if (link_.cancelled_ || link_.held_)
        return;
    link_.held_ = true;
    link_.deferred_ = false;
    holds_ = true;
}

DeviceLink::InterruptHold::~InterruptHold()
{
    if (!holds_)
        return;
    const std::lock_guard<std::mutex> lock(link_.hold_mutex_);
    link_.held_ = false;
    // An interrupt that came during the hold is carried out here, late but not lost; several of
    // them make one cancel.
    if (link_.deferred_)
        link_.cancel_now();
}

bool DeviceLink::InterruptHold::deferred() const
{
    const std::lock_guard<std::mutex> lock(link_.hold_mutex_);
    return link_.deferred_;
}

QString open_failure_text(OpenFailure cause, const QString &error_text)
{
    const QString cannot_open = QStringLiteral("cannot open the port: ") + error_text;
    switch (cause) {
    case OpenFailure::Permission:
        return cannot_open
               + QStringLiteral("; add yourself to the dialout group (sudo usermod -aG dialout $USER), "
                                "then log out and back in");
    case OpenFailure::Busy:
        // ModemManager probes a freshly plugged port for a few seconds, then lets it go.
        return QStringLiteral("port busy (another program has it open, ModemManager or a terminal program say); "
                              "close it, or wait a few seconds, and try again");
    case OpenFailure::Locked:
        return QStringLiteral("port busy (another program holds its lock, a second %1 or Setup Zelvo say); "
                              "close it and try again")
            .arg(QLatin1String(command_line::PROGRAM));
    case OpenFailure::Gone:
        return cannot_open
               + QStringLiteral("; plug the device in, or run '%1 ports' to list the ports")
                     .arg(QLatin1String(command_line::PROGRAM));
    case OpenFailure::Other:
        break;
    }
    return cannot_open;
}

DeviceResult on_station(DeviceContext &context, const StationJob &job, bool wait_on_line)
{
    DeviceLink link(context.console(), &context.environment.interrupts);
    // Set before open(), whose device type query already goes through config.
    link.config.wait_on_line = wait_on_line;
    const DeviceResult opened = link.open(context.target.port);
    if (!opened.ok())
        return opened;
    return job(context, link);
}

DeviceResult DeviceLink::open_port(const QString &port)
{
    // The link's own console line says the same; the result carries it as the reason.
    const ConsoleSink console = serial.console;
    // Silenced for the connect only, and put back before the outcome is looked at, so that later
    // lines are shown again.
    serial.console = {};
    const bool opened = serial.connect(port);
    serial.console = console;
    // The order matters: a network failure brings its own text, then URL texts are sorted out, and
    // what remains is a local port whose cause picks the advice. A URL that parses counts as no
    // link, one that does not as wrong usage.
    if (!opened && serial.network_failure)
        return DeviceResult::failure(exit_status::NO_LINK, serial.network_failure->text());
    // A text with "://" that is no port URL was never a port: the command line is wrong.
    if (!opened && PortUrl::is_url(port))
        return DeviceResult::failure(PortUrl::parse(port) ? exit_status::NO_LINK : exit_status::USAGE,
                                     serial.connect_error);
    if (!opened)
        return DeviceResult::failure(
            exit_status::NO_LINK,
            open_failure_text(serial.connect_failure.value_or(OpenFailure::Other), serial.connect_error));
    // Comes before the first query, so that bytes the device was already sending are not read as
    // its answer.
    config.drain_until_quiet(START_QUIET, START_QUIET_MAX_WAIT);
    return DeviceResult::success();
}

DeviceResult DeviceLink::open(const QString &port)
{
    DeviceResult opened = open_port(port);
    if (!opened.ok())
        return opened;
    device_type_text = config.query_text(device_vocabulary::DEVICE_KEY);
    device_type = device_type_text.text();
    if (device_type.isEmpty())
        return DeviceResult::failure(exit_status::FAILED, QStringLiteral("no answer to the device type query"));
    if (device_type != SUPPORTED_DEVICE_TYPE)
        return DeviceResult::failure(
            exit_status::FAILED, QStringLiteral("not a StationZelvo: the device is '%1'").arg(shown(device_type_text)));
    return DeviceResult::success();
}

std::optional<DeviceResult> DeviceLink::lost(const QString &serial_words, const QJsonObject &data)
{
    if (!serial.is_connected())
        return DeviceResult::failure(exit_status::NO_LINK, serial_words + QStringLiteral("the link was closed"), data);
    try {
        // The count is not used: the call is made for the error it throws when the port is gone. A
        // network error's text is passed on alone, without serial_words.
        serial.bytes_waiting();
    } catch (const NetworkError &error) {
        return DeviceResult::failure(exit_status::NO_LINK, error.text(), data);
    } catch (const SerialError &error) {
        return DeviceResult::failure(exit_status::NO_LINK, serial_words + error.text(), data);
    }
    return std::nullopt;
}
