#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include "text_codec.h"

// What writing a set of settings would change on a device: what the device has now beside what
// would be written (a backup's, or the settings kept across an update), one row per setting in
// save order. The window's restore preview and zelvo-cli's reports show the same rows.
namespace settings_diff {

// The arrow between a row's two values.
inline const QString ARROW = QStringLiteral(" \u2192 ");
// All a password row ever says.
inline const QString UNCHANGED = QStringLiteral("unchanged");
inline const QString CHANGES = QStringLiteral("changes");
// In place of the device's value where its settings lack the setting, and of an empty value.
inline const QString NOT_READ = QStringLiteral("(not read)");
inline const QString EMPTY = QStringLiteral("(empty)");

struct Row
{
    QString key;
    // Both values as an output may show them: every whole occurrence of either side's password,
    // as text or Base64, is "****". Empty in the password's row, which never shows a value.
    QString device;
    QString wanted;
    // Whether the device's settings hold this one at all (a cut dump may lack it).
    bool on_device = true;
    bool changed = false;

    bool is_password() const { return key == text_codec::PASSWORD_KEY; }
    // "{device} → {wanted}", an empty value as "(empty)" and the device's as "(not read)" where
    // it lacks the setting; the password's row only "unchanged" or "changes".
    QString text() const;
};

// A row for each writable setting that `wanted` holds, in save order; other keys are left out.
// A setting the device lacks changes. The password changes unless the device discloses it and it
// equals the wanted one: one the device hides would be written all the same.
QList<Row> compare(const ConfigMap &device, const ConfigMap &wanted);
// The keys of the rows that change, in their order.
QStringList changed_keys(const QList<Row> &rows);
// The wanted values of the rows that change: what a restore has to write.
ConfigMap changes(const QList<Row> &rows, const ConfigMap &wanted);

} // namespace settings_diff
