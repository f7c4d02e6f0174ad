/*
 * Carries a device's settings across an update in two halves. read() fills a Kept from the
 * configuration dump before the update; restore() opens a link of its own afterwards, dumps again,
 * compares and writes back what differs. Where no restore is run, not_restored() puts the same
 * members into the result. The halves share only the caller's Kept. restore() turns link
 * exceptions into failed results, while read() leaves them to its caller.
 */
#include "kept_settings.h"

#include <QJsonArray>

#include "backup_file.h"
#include "cli_environment.h"
#include "device_context.h"
#include "device_link.h"
#include "network_error.h"
#include "settings_diff.h"
#include "settings_writer.h"

namespace kept_settings {

namespace {

const QString SETTINGS_KEPT = QStringLiteral("settings_kept");
const QString RESTORED = QStringLiteral("restored");
const QString NOT_RESTORED = QStringLiteral("not_restored");
const QString NOT_COMPARED = QStringLiteral("not_compared");

QString listed(const QStringList &keys)
{
    return keys.join(QStringLiteral(", "));
}

// The restore's failure: the reason, the settings it leaves as the update made them, and the
// result's own kind (an interrupt stays one).
DeviceResult left_changed(DeviceResult result, const QStringList &changed, QJsonObject data)
{
    // settings_kept is still false here, as restore() set it, because only the two successful ends
    // of compare_and_restore() make it true.
    data.insert(NOT_RESTORED, QJsonArray::fromStringList(changed));
    // The caller passes a failed result, so its own status stays: a link lost while writing is
    // still NO_LINK.
    result.status = result.ok() ? exit_status::FAILED : result.status;
    result.error =
        QStringLiteral("the update changed %1; restoring them failed: %2").arg(listed(changed), result.error);
    result.data = data;
    return result;
}

// The device back after the update, and what it holds now: the settings, compared and restored.
DeviceResult compare_and_restore(DeviceContext &context, DeviceLink &link, const Kept &kept, QJsonObject data)
{
    const dump_reader::Dump now = link.read_dump();
    if (!now.answered())
        return DeviceResult::failure(
            exit_status::FAILED,
            QStringLiteral("no answer to the configuration dump after the update: the settings were not compared"),
            data);
    // The kept values are the target: a row that counts as changed is one to bring from what the
    // device holds now back to what was kept.
    const QList<settings_diff::Row> rows = settings_diff::compare(now.values, kept.values);
    const QStringList changed = settings_diff::changed_keys(rows);
    if (changed.isEmpty()) {
        context.print(QStringLiteral("the update changed no setting"));
        data.insert(SETTINGS_KEPT, true);
        return DeviceResult::success(data);
    }
    context.note(QStringLiteral("the update changed %1; restoring them").arg(listed(changed)));
    // Declared outside the try so that a link lost while writing becomes an ordinary failure and
    // goes through left_changed(). Left to the handlers in restore(), the exception would be
    // reported without the keys the update changed.
    DeviceResult written;
    try {
        written = write_settings(link, settings_diff::changes(rows, kept.values), true,
                                 [&context](const QString &line) { context.note(line); });
    } catch (const NetworkError &error) {
        written = DeviceResult::failure(exit_status::NO_LINK, error.text());
    } catch (const SerialError &error) {
        written = DeviceResult::failure(exit_status::NO_LINK, QStringLiteral("link lost: ") + error.text());
    }
    if (!written.ok())
        return left_changed(written, changed, data);
    // A password is printed by its key alone, so its value does not reach the output.
    for (const settings_diff::Row &row : rows) {
        if (row.changed)
            context.print(row.is_password() ? QStringLiteral("restored ") + row.key
                                            : QStringLiteral("restored %1: %2").arg(row.key, row.text()));
    }
    // A password the device hides once back was written and saved, but not seen: never claimed
    // read back.
    const QJsonArray not_compared = written.data.value(NOT_COMPARED).toArray();
    if (not_compared.isEmpty()) {
        context.print(QStringLiteral("%1 setting(s) restored, saved to flash and read back").arg(changed.size()));
    } else {
        data.insert(NOT_COMPARED, not_compared);
        QStringList keys;
        for (const QJsonValue &key : not_compared)
            keys.append(key.toString());
        // The count includes the hidden keys: three restored settings, one of them not shown, read
        // as 3 restored but for that one key.
        context.print(QStringLiteral("%1 setting(s) restored and saved to flash, read back but for %2, which the "
                                     "device does not show")
                          .arg(changed.size())
                          .arg(listed(keys)));
    }
    // Both replace the false and the empty list restore() put in at the start.
    data.insert(SETTINGS_KEPT, true);
    data.insert(RESTORED, QJsonArray::fromStringList(changed));
    return DeviceResult::success(data);
}

} // namespace

// The dump goes through backup_file::from_dump(), and the settings are taken from the backup it
// makes. On failure `kept` is left untouched, since it is filled only once the dump is known to be
// complete.
DeviceResult read(DeviceContext &context, DeviceLink &link, Kept *kept, QJsonObject &data)
{
    const dump_reader::Dump dump = link.read_dump();
    // Covers both no answer and a dump cut short; answered() then picks which of the two reasons
    // is given.
    if (!dump.complete())
        return DeviceResult::failure(exit_status::FAILED,
                                     QStringLiteral("%1: the settings cannot be kept; nothing flashed")
                                         .arg(dump.answered() ? backup_file::DUMP_CUT : backup_file::NO_DUMP),
                                     data);
    const backup_file::Made made = backup_file::from_dump(link.device_type, QString(), dump);
    kept->values = made.backup.settings;
    kept->password = made.password_included;
    data.insert(QStringLiteral("password_kept"), kept->password);
    if (!kept->password)
        context.note(QStringLiteral("the device does not disclose its password: it is not kept"));
    return DeviceResult::success(data);
}

DeviceResult restore(DeviceContext &context, const Kept &kept, const QString &port, bool wait_on_line, QJsonObject data)
{
    // The pessimistic answer goes in first: each early return and each handler below hands `data`
    // out as it stands, so the report says not kept unless compare_and_restore() reaches a
    // successful end.
    data.insert(SETTINGS_KEPT, false);
    data.insert(RESTORED, QJsonArray());
    DeviceLink link(context.console(), &context.environment.interrupts);
    link.config.wait_on_line = wait_on_line;
    try {
        const DeviceResult opened = link.open(port);
        if (!opened.ok())
            return DeviceResult::failure(
                opened.status, QStringLiteral("the settings were not compared after the update: ") + opened.error,
                data);
        // `data` is passed by value, so if this throws, the handlers still have the copy that says
        // nothing was kept or restored.
        const DeviceResult restored = compare_and_restore(context, link, kept, data);
        // Said again at the end: a password the update reset is not among what was put back.
        if (restored.ok() && !kept.password)
            context.note(QStringLiteral("the password was not kept (the device does not disclose it): it is as "
                                        "the update left it"));
        return restored;
    } catch (const NetworkError &error) {
        return DeviceResult::failure(exit_status::NO_LINK, error.text(), data);
    } catch (const SerialError &error) {
        return DeviceResult::failure(exit_status::NO_LINK,
                                     QStringLiteral("link lost after the update: ") + error.text(), data);
    }
}

// Keeps the result's status and error and adds the two members restore() starts with, so a report
// has them whether or not a restore was tried. Without an "applied" member the value reads as
// false and no note is given.
DeviceResult not_restored(DeviceContext &context, DeviceResult result)
{
    result.data.insert(SETTINGS_KEPT, false);
    result.data.insert(RESTORED, QJsonArray());
    // Before APPLY nothing was installed that could have changed them.
    if (result.data.value(QStringLiteral("applied")).toBool())
        context.note(QStringLiteral("the settings were not restored: the device is not back running the image"));
    return result;
}

} // namespace kept_settings
