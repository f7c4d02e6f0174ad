/*
 * Turns a command line into an exit status. The arguments are parsed, a CommandRun is built from
 * the invocation and the environment, and dispatch either prints the parser's text or finds the
 * command's function in a table by name. The names in that table must equal those the parser
 * writes into the invocation. If an interrupt has fired by the time dispatch returns, its status
 * replaces the command's own, unless the table entry says that an interrupt is how the command
 * ends.
 */
#include "cli.h"

#include <exception>
#include <new>

#include "cli_environment.h"
#include "command_line.h"
#include "command_run.h"
#include "config_commands.h"
#include "diagnostic_commands.h"
#include "flash_command.h"
#include "image_commands.h"
#include "json_report.h"
#include "line/line_command.h"
#include "ports_command.h"
#include "terminal_text.h"

namespace {

struct Handler
{
    const char *command;
    int (*run)(CommandRun &run);
    // Ctrl-C is how the command ends, not an interruption of it.
    bool ends_at_interrupt = false;
};

const Handler HANDLERS[] = {
    {"ports", ports_command::run},     {"info", config_commands::info},      {"get", config_commands::get},
    {"set", config_commands::set},     {"backup", config_commands::backup},  {"restore", config_commands::restore},
    {"flash", flash_command::run},     {"test", diagnostic_commands::test},  {"ping", diagnostic_commands::ping},
    {"line", line_command::run, true}, {"image info", image_commands::info}, {"image make", image_commands::make},
};

int dispatch(const command_line::Parsed &parsed, CommandRun &run)
{
    switch (parsed.action) {
    case command_line::Action::Help:
    case command_line::Action::Version:
        // One trailing newline is dropped, so that help, which ends in one, and the version text,
        // which does not, reach out_line in the same form.
        run.output.out_line(parsed.text.endsWith(QLatin1Char('\n')) ? parsed.text.chopped(1) : parsed.text);
        return exit_status::OK;
    case command_line::Action::Usage:
        run.output.err_line(terminal_text::printable(parsed.text));
        // The document carries the bare reason, without the program name and the help hint of the
        // line on standard error.
        if (parsed.invocation.json)
            run.output.out_line(QString::fromUtf8(
                json_report::document(parsed.invocation.command, exit_status::USAGE, parsed.reason, {})));
        return exit_status::USAGE;
    case command_line::Action::Run:
        break;
    }
    for (const Handler &handler : HANDLERS) {
        if (parsed.invocation.command == QLatin1String(handler.command)) {
            // Set before the command starts, because run_cli reads it after dispatch returns to
            // choose between the two statuses.
            run.environment.interrupt_ends_run = handler.ends_at_interrupt;
            return handler.run(run);
        }
    }
    return run.refuse(exit_status::USAGE, QStringLiteral("unknown command '%1'").arg(parsed.invocation.command));
}

} // namespace

int run_cli(const QStringList &arguments, CliEnvironment &environment)
{
    const command_line::Parsed parsed = command_line::parse(arguments, environment.default_ports);
    CommandRun run(parsed.invocation, environment);
    // The last resort: whatever escapes a command is still one error line and, with --json, a
    // document, never an abort.
    try {
        const int status = dispatch(parsed, run);
        return environment.interrupts.fired() && !environment.interrupt_ends_run ? environment.interrupts.exit_status()
                                                                                 : status;
    } catch (const std::bad_alloc &) {
        return run.refuse(exit_status::FAILED, QStringLiteral("out of memory"));
    } catch (const std::exception &error) {
        return run.refuse(exit_status::FAILED,
                          QStringLiteral("unexpected failure: ") + QString::fromLocal8Bit(error.what()));
    } catch (...) {
        return run.refuse(exit_status::FAILED, QStringLiteral("unexpected failure"));
    }
}
