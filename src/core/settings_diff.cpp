/*
 * Pairs device settings with wanted ones, then filters the rows. compare() decides on the raw
 * values whether a row changes and stores only masked copies for text(); changed_keys() and
 * changes() both rely on that flag.
 */
#include "settings_diff.h"

#include "device_vocabulary.h"
#include "dump_reader.h"
#include "read_history.h"

namespace settings_diff {

namespace {

QString shown_value(const QString &value)
{
    return value.isEmpty() ? EMPTY : value;
}

} // namespace

QString Row::text() const
{
    // Tested first: a password row leaves both values empty and would otherwise read as "(empty)".
    if (is_password())
        return changed ? CHANGES : UNCHANGED;
    return (on_device ? shown_value(device) : NOT_READ) + ARROW + shown_value(wanted);
}

QList<Row> compare(const ConfigMap &device, const ConfigMap &wanted)
{
    // A value may hold either password (a user name typed into the wrong field, say).
    QStringList passwords{wanted.value(text_codec::PASSWORD_KEY)};
    if (dump_reader::discloses_password(device))
        passwords.append(device.value(text_codec::PASSWORD_KEY));
    QList<Row> rows;
    for (const device_vocabulary::Setting &setting : device_vocabulary::SETTINGS) {
        if (!wanted.contains(setting.key))
            continue;
        Row row;
        row.key = setting.key;
        row.on_device = device.contains(setting.key);
        const QString value = wanted.value(setting.key);
        if (row.is_password()) {
            row.changed = !dump_reader::discloses_password(device) || device.value(setting.key) != value;
        } else {
            // A missing key must count by itself, since value() returns an empty string for it,
            // which would equal an empty wanted value.
            row.changed = !row.on_device || device.value(setting.key) != value;
            row.device = ReadHistory::shown_apart(device.value(setting.key), passwords);
            row.wanted = ReadHistory::shown_apart(value, passwords);
        }
        rows.append(row);
    }
    return rows;
}

QStringList changed_keys(const QList<Row> &rows)
{
    QStringList keys;
    for (const Row &row : rows) {
        if (row.changed)
            keys.append(row.key);
    }
    return keys;
}

// Values are taken from the map again because row.wanted may hold "****", which must not be
// written. Pass the map given to compare().
ConfigMap changes(const QList<Row> &rows, const ConfigMap &wanted)
{
    ConfigMap out;
    for (const Row &row : rows) {
        if (row.changed)
            out.insert(row.key, wanted.value(row.key));
    }
    return out;
}

} // namespace settings_diff
