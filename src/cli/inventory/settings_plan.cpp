/*
 * Gives each device its settings by laying its own inventory row over the values all devices
 * share. Until load_inventory() has accepted a file there are no rows: for_device() then returns
 * the common settings alone, and the other queries return empty or false.
 */
#include "settings_plan.h"

#include "command_line.h"
#include "output.h"
#include "terminal_text.h"

QString SettingsPlan::load_inventory(const QString &path, Output &output)
{
    const inventory::Loaded loaded = inventory::load(path);
    if (!loaded.ok())
        return loaded.error;
    if (!loaded.warning.isEmpty())
        output.err_line(QLatin1String(command_line::PROGRAM) + QStringLiteral(": warning: ")
                        + terminal_text::printable(loaded.warning));
    // Set only once the file is accepted, so a refused one leaves the plan as it was.
    rows = loaded.inventory;
    return {};
}

ConfigMap SettingsPlan::for_device(const DeviceTarget &target) const
{
    ConfigMap settings = common;
    if (const inventory::Row *row = rows ? rows->row_for(target) : nullptr) {
        // A key the row shares with the common settings takes the row's value: common A=1, B=2 and
        // a row with B=3 give A=1, B=3.
        for (auto it = row->values.begin(); it != row->values.end(); ++it)
            settings.insert(it.key(), it.value());
    }
    return settings;
}

QString SettingsPlan::problem_with(const QList<DeviceTarget> &targets) const
{
    return rows ? rows->problem_with(targets) : QString();
}

bool SettingsPlan::needs_serial_numbers() const
{
    return rows && rows->key == inventory::Key::Serial;
}

QString SettingsPlan::inventory_summary() const
{
    if (!rows)
        return {};
    const QString columns =
        rows->columns.isEmpty() ? QStringLiteral("no settings") : rows->columns.join(QStringLiteral(", "));
    return QStringLiteral("%1: %2 row(s) by %3: %4")
        .arg(rows->path, QString::number(rows->rows.size()),
             rows->key == inventory::Key::Serial ? QStringLiteral("USB serial number") : QStringLiteral("port"),
             columns);
}
