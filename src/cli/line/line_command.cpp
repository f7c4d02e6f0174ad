/*
 * Builds the single line_board::Plan that each board on the line gets, then hands it to a
 * ProductionLine and returns that line's status. The image, template, inventory and report are
 * read in this order, and the first one refused ends the command with FAILED before a board is
 * looked for. Each file read adds a line to `checked`, which only the check-only exit uses; a real
 * run prints the image line alone.
 */
#include "line_command.h"

#include "backup_file.h"
#include "cli_environment.h"
#include "command_run.h"
#include "image_commands.h"
#include "line_board.h"
#include "line_report.h"
#include "line_view.h"
#include "production_line.h"
#include "terminal_text.h"

namespace line_command {

int run(CommandRun &run)
{
    const Invocation &invocation = run.invocation;
    line_board::Plan plan;
    plan.flash.fast = invocation.fast;
    QString image_line;
    const QString refused = flash_command::load(invocation.image, &plan.flash, &image_line);
    if (!refused.isEmpty())
        return run.refuse(exit_status::FAILED, refused);
    // A board's return is proven by the version it runs: without a header there is none.
    if (plan.flash.header_version.isEmpty())
        return run.refuse(
            exit_status::FAILED,
            QStringLiteral("%1 has no metadata header: a board's return cannot be checked by its version; %2")
                .arg(invocation.image, image_commands::header_remedy(invocation.image)));
    plan.flash.wait_seconds = invocation.wait_seconds.value_or(DEFAULT_WAIT_SECONDS);
    QStringList checked{image_line};
    if (!invocation.config.isEmpty()) {
        const backup_file::Parsed backup = backup_file::load(invocation.config);
        if (!backup.ok())
            return run.refuse(exit_status::FAILED, backup.error);
        plan.settings.common = backup.backup.settings;
        checked.append(QStringLiteral("%1: a backup of %2 %3, %4 setting(s)")
                           .arg(invocation.config, backup.backup.shown(backup.backup.device),
                                backup.backup.shown(backup.backup.firmware_version),
                                QString::number(backup.backup.settings.size())));
    }
    if (!invocation.inventory.isEmpty()) {
        const QString problem = plan.settings.load_inventory(invocation.inventory, run.output);
        if (!problem.isEmpty())
            return run.refuse(exit_status::FAILED, problem);
        checked.append(plan.settings.inventory_summary());
    }
    // Decided by which files were named, not by what they hold: a template with 0 settings still
    // turns the configure flag on.
    plan.configure = !invocation.config.isEmpty() || !invocation.inventory.isEmpty();
    plan.keep_settings = invocation.keep_settings;
    plan.test = invocation.test;
    plan.verbose = invocation.verbose;

    LineReport report;
    if (!invocation.report.isEmpty()) {
        const QString problem =
            report.open(invocation.report, invocation.check ? LineReport::Use::Check : LineReport::Use::Append);
        if (!problem.isEmpty())
            return run.refuse(exit_status::FAILED, problem);
        // A warning does not stop the line: the report line it names is left out of passed(), so
        // it cannot cause its board to be skipped.
        for (const QString &warning : report.warnings())
            run.output.err_line(QLatin1String(command_line::PROGRAM) + QStringLiteral(": warning: ")
                                + terminal_text::printable(warning));
        checked.append(
            QStringLiteral("%1: %2 record(s), %3 board(s) passed")
                .arg(invocation.report, QString::number(report.records()), QString::number(report.passed().size())));
    }
    // Placed after the report so that a check covers it too, and before the ProductionLine so that
    // a check looks for no board.
    if (invocation.check)
        return run.checked(checked);

    run.output.out_line(terminal_text::printable(image_line));
    LineView view(run.output, run.environment.terminal_columns);
    // Declared after the view and the report, so destroyed before them: its destructor waits for
    // the board threads, which still call the view. A null report means nothing is appended and no
    // board is skipped for an earlier pass.
    ProductionLine line(run, plan, invocation.report.isEmpty() ? nullptr : &report, view);
    return line.run();
}

} // namespace line_command
