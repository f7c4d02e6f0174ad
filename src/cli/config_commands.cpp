/*
 * Reads, writes, backs up and restores the settings of one or more devices. Arguments, templates
 * and inventories are judged before any link is opened; the rest happens in a job that the
 * CommandRun runs on each device. info and get read a dump, set and restore go through
 * write_settings(), with a SettingsPlan giving each device its own values where an inventory is
 * used, and backup turns a dump into a file. Jobs and checks hold references to the run and the
 * plan, so both must outlive the call that runs them.
 */
#include "config_commands.h"

#include <QDir>
#include <QJsonObject>

#include "backup_file.h"
#include "cli_environment.h"
#include "command_run.h"
#include "device_link.h"
#include "device_vocabulary.h"
#include "dump_reader.h"
#include "inventory/settings_plan.h"
#include "setting_rules.h"
#include "settings_writer.h"
#include "terminal_text.h"

namespace config_commands {

namespace {

namespace words = device_vocabulary;

// The dump's keys in the order the tool lists them: the known ones first, then any other the
// device reports.
QStringList listed_keys(const ConfigMap &values)
{
    // Known keys the device did not report are left out. For example, a dump that holds an unknown
    // key X and one known key lists the known one first and X after it, whatever the map's own
    // order.
    QStringList keys;
    for (const QString &key : words::dump_keys()) {
        if (values.contains(key))
            keys.append(key);
    }
    for (auto it = values.begin(); it != values.end(); ++it) {
        if (!keys.contains(it.key()))
            keys.append(it.key());
    }
    return keys;
}

QJsonObject to_json(const ConfigMap &values)
{
    QJsonObject object;
    for (auto it = values.begin(); it != values.end(); ++it)
        object.insert(it.key(), it.value());
    return object;
}

// Reads the device's dump, with the device type and version filled in from their queries where
// it lacks them, and the password masked; the failure, or success. `cut` tells whether the dump
// lacked a setting.
DeviceResult read_shown(DeviceLink &link, ConfigMap *shown, bool *cut)
{
    const dump_reader::Dump dump = link.read_dump();
    // Without an answer neither output is written, so a caller must look at the result before
    // using them.
    if (!dump.answered())
        return DeviceResult::failure(exit_status::FAILED, backup_file::NO_DUMP);
    *cut = !dump.complete();
    *shown = shown_settings(link, dump.items);
    // An extra query is sent only for a key the dump lacks. The device type was already asked for
    // when the link was opened, so its text is reused, while the version costs a query here.
    if (!shown->contains(words::DEVICE_KEY))
        shown->insert(words::DEVICE_KEY, link.shown(link.device_type_text));
    if (!shown->contains(words::VERSION_KEY))
        shown->insert(words::VERSION_KEY, link.shown(link.config.query_text(words::VERSION_KEY)));
    return DeviceResult::success();
}

// Where a device's backup lives: the file itself for one device; with several, a file in
// that folder named after the device's USB serial number, or its port where it has none; a port
// URL's after its host and port (HOST_PORT.json), as nothing tells its device's serial number.
QString backup_path(CommandRun &run, const DeviceTarget &target)
{
    const QString file = run.invocation.arguments.first();
    // Asked again from within the jobs, which run at the same time: by then the port choice is
    // cached, or --all answers without it, so the jobs only read it.
    if (!run.several_devices())
        return file;
    // With --all this holds for a single station too: FILE becomes a folder with one file in it.
    return QDir(file).filePath(backup_file::file_stem(target.port, target.info.serial_number)
                               + QStringLiteral(".json"));
}

// What backup_path() takes of the system's ports.
CommandRun::PortDetails backup_path_details(CommandRun &run)
{
    // Only the file names in a folder need the serial number; one device's file is named in full
    // by the user, so the system's ports need not be listed for its sake.
    return run.several_devices() ? CommandRun::PortDetails::Used : CommandRun::PortDetails::Unused;
}

// Two devices whose backups would be one file (two boards with one USB serial number): one's
// backup would replace the other's, or one file be restored to both. The reason, or empty.
QString shared_backup_file(CommandRun &run, const QList<DeviceTarget> &targets)
{
    if (!run.several_devices())
        return {};
    QHash<QString, QString> port_of_file;
    for (const DeviceTarget &target : targets) {
        const QString path = backup_path(run, target);
        const auto seen = port_of_file.constFind(path);
        if (seen != port_of_file.constEnd())
            return QStringLiteral("%1 and %2 would share one file, %3 (one USB serial number): give each its own run")
                .arg(*seen, target.port, path);
        port_of_file.insert(path, target.port);
    }
    return {};
}

DeviceResult restore_settings(DeviceContext &context, DeviceLink &link, const QString &path, const ConfigMap &settings)
{
    // The true asks for the save to flash, which set makes optional and a restore does not.
    DeviceResult result = write_settings(link, settings, true, [&context](const QString &line) { context.note(line); });
    // Added before the outcome is looked at, so a failed restore names its file in the data too.
    result.data.insert(QStringLiteral("file"), path);
    if (result.ok())
        context.print(QStringLiteral("configuration restored from %1%2")
                          .arg(path, settings.contains(words::PASSWORD_KEY)
                                         ? QString()
                                         : QStringLiteral(" (password left as it was)")));
    return result;
}

CommandRun::PortDetails details_for(const SettingsPlan &plan)
{
    return plan.needs_serial_numbers() ? CommandRun::PortDetails::Used : CommandRun::PortDetails::Unused;
}

CommandRun::TargetCheck plan_check(const SettingsPlan &plan)
{
    // No check at all is an empty function, which on_devices() skips. The other one refers to the
    // plan instead of copying it, so the plan must live until the run is over.
    if (!plan.rows)
        return {};
    return [&plan](const QList<DeviceTarget> &targets) { return plan.problem_with(targets); };
}

// restore with an inventory, or --check: FILE is one backup, the template of every device, each
// device's row on top; both files judged before anything is sent to any device.
int restore_template(CommandRun &run)
{
    const QString path = run.invocation.arguments.first();
    const backup_file::Parsed parsed = backup_file::load(path);
    if (!parsed.ok())
        return run.refuse(exit_status::FAILED, parsed.error);
    // The template fills the common part first; the inventory's rows are then loaded into the same
    // plan, and for_device() gives the settings of one target.
    SettingsPlan plan;
    plan.common = parsed.backup.settings;
    if (!run.invocation.inventory.isEmpty()) {
        const QString refused = plan.load_inventory(run.invocation.inventory, run.output);
        if (!refused.isEmpty())
            return run.refuse(exit_status::FAILED, refused);
    }
    if (run.invocation.check)
        return run.checked({QStringLiteral("%1: a backup of %2 %3, %4 setting(s)")
                                .arg(path, parsed.backup.shown(parsed.backup.device),
                                     parsed.backup.shown(parsed.backup.firmware_version),
                                     QString::number(parsed.backup.settings.size())),
                            plan.inventory_summary()});
    const StationJob job = [&plan, path](DeviceContext &context, DeviceLink &link) {
        return restore_settings(context, link, path, plan.for_device(context.target));
    };
    return run.on_stations(job, details_for(plan), plan_check(plan));
}

} // namespace

int info(CommandRun &run)
{
    return run.on_stations([](DeviceContext &context, DeviceLink &link) {
        ConfigMap settings;
        bool cut = false;
        const DeviceResult result = read_shown(link, &settings, &cut);
        if (!result.ok())
            return result;
        // Taking the two keys out of the map keeps them from showing up a second time, in the
        // listed lines and under "settings".
        const QString device = settings.take(words::DEVICE_KEY);
        const QString version = settings.take(words::VERSION_KEY);
        context.print(words::DEVICE_KEY + words::KEY_VALUE + device);
        context.print(words::VERSION_KEY + words::KEY_VALUE + version);
        for (const QString &key : listed_keys(settings))
            context.print(key + words::KEY_VALUE + settings.value(key));
        const QJsonObject data{{words::DEVICE_KEY, device},
                               {words::VERSION_KEY, version},
                               {QStringLiteral("settings"), to_json(settings)}};
        // A dump that lacked a setting still gives what it had: the data is reported with a
        // warning, not a failure.
        return cut ? DeviceResult::warned(backup_file::DUMP_CUT, data) : DeviceResult::success(data);
    });
}

int get(CommandRun &run)
{
    const QStringList keys = run.invocation.arguments;
    const QStringList known = words::dump_keys();
    // An unknown key is refused here, before a port is opened, rather than on every device in
    // turn.
    for (const QString &key : keys) {
        if (!known.contains(key))
            return run.refuse(exit_status::USAGE,
                              setting_rules::unknown_key(key, known) + QStringLiteral(" (see 'zelvo-cli help get')"));
    }
    return run.on_stations([keys](DeviceContext &context, DeviceLink &link) {
        ConfigMap shown;
        bool cut = false;
        const DeviceResult result = read_shown(link, &shown, &cut);
        if (!result.ok())
            return result;
        // No key asked for means all that the dump has, so nothing can end up absent then.
        const QStringList wanted = keys.isEmpty() ? listed_keys(shown) : keys;
        QJsonObject data;
        QStringList absent;
        for (const QString &key : wanted) {
            if (!shown.contains(key)) {
                absent.append(key);
                continue;
            }
            context.print(key + words::KEY_VALUE + shown.value(key));
            data.insert(key, shown.value(key));
        }
        // A cut dump explains any key it lacks.
        if (cut)
            return DeviceResult::warned(backup_file::DUMP_CUT, data);
        // The values that were found have been printed and stay in the data. Asking for A and B
        // where a complete dump has only A prints A and fails naming B.
        if (!absent.isEmpty())
            return DeviceResult::failure(
                exit_status::FAILED, QStringLiteral("the dump has no %1").arg(absent.join(QStringLiteral(", "))), data);
        return DeviceResult::success(data);
    });
}

int set(CommandRun &run)
{
    ConfigMap settings;
    for (const QString &item : run.invocation.arguments) {
        // Only the first equals sign splits, so a value may hold more: "K=a=b" gives the key K and
        // the value "a=b". An index of 0 (no key) or -1 (no sign) is refused, while "K=" passes on
        // an empty value for setting_rules to judge.
        const qsizetype equals = item.indexOf(QLatin1Char('='));
        if (equals <= 0)
            return run.refuse(exit_status::USAGE, QStringLiteral("'%1' is not KEY=VALUE").arg(item));
        const QString key = item.left(equals);
        const QString value = item.mid(equals + 1);
        const words::Setting *setting = words::find_setting(key);
        // A key that can be read but not written gets its own answer; any other is answered from
        // the writable keys alone.
        if (!setting) {
            const bool read_only = words::dump_keys().contains(key);
            QStringList writable;
            for (const words::Setting &known : words::SETTINGS)
                writable.append(known.key);
            return run.refuse(exit_status::USAGE, read_only ? QStringLiteral("%1 is read only").arg(key)
                                                            : setting_rules::unknown_key(key, writable)
                                                                  + QStringLiteral(" (see 'zelvo-cli help set')"));
        }
        const QString problem = setting_rules::problem(*setting, value);
        if (!problem.isEmpty())
            return run.refuse(exit_status::USAGE, QStringLiteral("invalid %1: %2").arg(key, problem));
        // A key given twice keeps its last value, though each value has to be valid.
        settings.insert(key, value);
    }
    SettingsPlan plan;
    plan.common = settings;
    if (!run.invocation.inventory.isEmpty()) {
        const QString refused = plan.load_inventory(run.invocation.inventory, run.output);
        if (!refused.isEmpty())
            return run.refuse(exit_status::FAILED, refused);
    }
    if (run.invocation.check)
        return run.checked(
            {QStringLiteral("%1 setting(s) valid on the command line").arg(settings.size()), plan.inventory_summary()});
    const bool save = !run.invocation.no_save;
    const StationJob job = [&plan, save](DeviceContext &context, DeviceLink &link) {
        const ConfigMap mine = plan.for_device(context.target);
        const DeviceResult result =
            write_settings(link, mine, save, [&context](const QString &line) { context.note(line); });
        // The count is that of this device's own settings from the plan, so it can differ from the
        // number of items on the command line.
        if (result.ok())
            context.print(QStringLiteral("%1 setting(s) written%2 and read back")
                              .arg(mine.size())
                              .arg(save ? QStringLiteral(", saved to flash") : QString()));
        return result;
    };
    return run.on_stations(job, details_for(plan), plan_check(plan));
}

int backup(CommandRun &run)
{
    const QString file = run.invocation.arguments.first();
    // Judged once the devices are known, before anything is made or sent.
    const CommandRun::TargetCheck prepare = [&run, file](const QList<DeviceTarget> &targets) {
        const QString shared = shared_backup_file(run, targets);
        if (!shared.isEmpty() || !run.several_devices())
            return shared;
        // An existing folder is no error for mkpath(); a name that cannot be made into a folder
        // refuses the run before any job starts.
        if (!QDir().mkpath(file))
            return QStringLiteral("cannot create the folder %1").arg(file);
        // FILE names a folder now, which nothing else on the command line says. With --json the
        // document alone is on standard output.
        const QString notice =
            terminal_text::printable(QStringLiteral("several devices: writing one file each into %1")
                                         .arg(file.endsWith(QLatin1Char('/')) ? file : file + QLatin1Char('/')));
        if (run.invocation.json)
            run.output.err_line(notice);
        else
            run.output.out_line(notice);
        return QString();
    };
    return run.on_stations(
        [&run](DeviceContext &context, DeviceLink &link) {
            // The version is asked for on its own and goes into the backup beside the dump and the
            // device type learned at opening.
            const DeviceText version = link.config.query_text(words::VERSION_KEY);
            const backup_file::Made made = backup_file::from_dump(link.device_type, version.text(), link.read_dump());
            if (!made.ok())
                return DeviceResult::failure(exit_status::FAILED, made.error);
            // A backup without the password is still written and counts as a success; the note and
            // password_included tell the user.
            if (!made.password_included)
                context.note(backup_file::NO_PASSWORD);
            const QString path = backup_path(run, context.target);
            const QString error = backup_file::write(path, made.backup);
            if (!error.isEmpty())
                return DeviceResult::failure(exit_status::FAILED, error);
            context.print(QStringLiteral("configuration saved to ") + path);
            return DeviceResult::success(QJsonObject{{QStringLiteral("file"), path},
                                                     {QStringLiteral("firmware_version"), link.shown(version)},
                                                     {QStringLiteral("password_included"), made.password_included}});
        },
        backup_path_details(run), prepare);
}

int restore(CommandRun &run)
{
    if (!run.invocation.inventory.isEmpty() || run.invocation.check)
        return restore_template(run);
    // Uses on_devices() and opens the link itself, as on_stations() would open it before the job
    // could read the file. With several devices each has its own file, so a bad file is the
    // failure of that device's job.
    const DeviceJob job = [&run](DeviceContext &context) {
        // The whole file is judged before the port is even opened.
        const QString path = backup_path(run, context.target);
        const backup_file::Parsed parsed = backup_file::load(path);
        if (!parsed.ok())
            return DeviceResult::failure(exit_status::FAILED, parsed.error);
        return on_station(context, [&](DeviceContext &, DeviceLink &link) {
            return restore_settings(context, link, path, parsed.backup.settings);
        });
    };
    return run.on_devices(job, backup_path_details(run),
                          [&run](const QList<DeviceTarget> &targets) { return shared_backup_file(run, targets); });
}

} // namespace config_commands
