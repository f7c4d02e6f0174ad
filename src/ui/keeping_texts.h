#pragma once

#include <QString>
#include <QStringList>

#include "settings_apply.h"

// What the status bar says of a backup, a restore and the settings kept across an update. The
// reasons the core gives (a file refused, a dump cut) are quoted in its words, as zelvo-cli
// prints them.
namespace keeping_texts {

// The core's note that the password is not in it, when the device hid it.
QString backup_written(const QString &path, const QString &note = QString());
// `reason` is the core's: why the dump makes no backup, or why the file was not written.
QString backup_refused(const QString &reason);
// `reason` is the core's: the file refused, or the device's dump missing.
QString restore_refused(const QString &reason);

// Where the kept settings come from, as the preview and the result name them.
QString kept_source();
// The outcome of a restore from `source`: all on the device and saved, or where it stopped and
// what it left (written, saved, not written). `link_error` is the link's failure, when it failed
// in the middle; `outcome` then says how far it came. A setter or save that got no answer at all
// (`outcome.answered` false) is no refusal: the device may have taken it. Keys only: never a value.
QString restore_outcome(const QString &source, const settings_apply::Outcome &outcome, const QStringList &asked,
                        const QString &link_error = QString());

// After an update: the device came back with `count` settings other than the kept ones.
QString update_changed(qsizetype count);
// The status bar's button that opens the preview of the kept settings.
QString restore_them();

} // namespace keeping_texts
