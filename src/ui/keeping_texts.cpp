#include "keeping_texts.h"

#include <QCoreApplication>

namespace {

// The context of these texts in the translations; a class, so that lupdate finds them.
class KeepingTexts
{
    Q_DECLARE_TR_FUNCTIONS(KeepingTexts)
};

QString keys(const QStringList &list)
{
    return list.join(QStringLiteral(", "));
}

// Why a restore stopped, by the outcome's stop.
QString stop_reason(const settings_apply::Outcome &outcome)
{
    using settings_apply::Stop;
    switch (outcome.stop) {
    case Stop::None:
        break;
    case Stop::Refused:
        //: %1 is a setting's key ("broker"); its value is not shown
        return KeepingTexts::tr("the device refused %1").arg(outcome.key);
    case Stop::SaveRefused:
        return KeepingTexts::tr("the device refused to save to flash");
    case Stop::NoReadBack:
        return KeepingTexts::tr("no configuration came back to compare");
    case Stop::Mismatch:
        //: %1 is a setting's key
        return KeepingTexts::tr("%1 does not read back as written").arg(outcome.key);
    case Stop::Cut:
        return KeepingTexts::tr("the configuration read back was cut");
    }
    return {};
}

} // namespace

namespace keeping_texts {

QString backup_written(const QString &path, const QString &note)
{
    //: %1 is the backup file's path
    const QString written = KeepingTexts::tr("Backup written to %1").arg(path);
    return note.isEmpty() ? written : written + QStringLiteral("; ") + note;
}

QString backup_refused(const QString &reason)
{
    //: %1 is why, in the words of zelvo-cli ("the configuration dump was cut: nothing written")
    return KeepingTexts::tr("No backup: %1").arg(reason);
}

QString restore_refused(const QString &reason)
{
    //: %1 is why, in the words of zelvo-cli (the file and what is wrong with it)
    return KeepingTexts::tr("Nothing restored: %1").arg(reason);
}

QString kept_source()
{
    //: Where the settings of a restore come from: those read before the firmware update
    return KeepingTexts::tr("before the update");
}

QString restore_outcome(const QString &source, const settings_apply::Outcome &outcome, const QStringList &asked,
                        const QString &link_error)
{
    if (outcome.ok() && link_error.isEmpty()) {
        //: %1 is the backup file's path, or "before the update"
        const QString done = KeepingTexts::tr("The settings from %1 are on the device and saved").arg(source);
        if (outcome.hidden.isEmpty())
            return done;
        //: %1 is the done text, %2 the key of the password setting
        return KeepingTexts::tr("%1; the device does not show %2: written, not compared")
            .arg(done, keys(outcome.hidden));
    }
    // A link that failed, or an answer that never came, while a setting or the save was going out
    // leaves it unknown whether the device took it: said so, never counted as written or not.
    const bool silent =
        link_error.isEmpty() && !outcome.answered
        && (outcome.stop == settings_apply::Stop::Refused || outcome.stop == settings_apply::Stop::SaveRefused);
    const bool lost = !link_error.isEmpty() || silent;
    const QString unknown = lost && outcome.step == settings_apply::Step::Setting ? outcome.sending : QString();
    QStringList not_written;
    for (const QString &key : asked) {
        if (!outcome.written.contains(key) && key != unknown)
            not_written.append(key);
    }
    QString reason;
    if (!link_error.isEmpty())
        //: %1 is the link's failure as the system gives it
        reason = KeepingTexts::tr("the link failed (%1)").arg(link_error);
    else if (silent && outcome.stop == settings_apply::Stop::Refused)
        //: %1 is a setting's key ("broker") that got no answer; the device may have taken it
        reason = KeepingTexts::tr("no answer to %1").arg(outcome.key);
    else if (silent)
        reason = KeepingTexts::tr("no answer to the save to flash");
    else
        reason = stop_reason(outcome);
    //: %1 is the backup file's path, or "before the update"; %2 why the restore stopped
    QString text = KeepingTexts::tr("The settings from %1 are not all on the device: %2").arg(source, reason);
    if (!outcome.written.isEmpty()) {
        QString state;
        if (outcome.saved)
            state = KeepingTexts::tr("Written and saved, not verified: %1");
        else if (lost && outcome.step == settings_apply::Step::Save)
            //: The link failed during the save to flash: whether it happened is not known
            state = KeepingTexts::tr("Written, perhaps saved: %1");
        else
            state = KeepingTexts::tr("Written, not saved: %1");
        text += QStringLiteral(". ") + state.arg(keys(outcome.written));
    }
    if (!unknown.isEmpty())
        //: %1 is the setting that was going out when the link failed
        text += QStringLiteral(". ") + KeepingTexts::tr("Perhaps taken: %1").arg(unknown);
    if (!not_written.isEmpty())
        text += QStringLiteral(". ") + KeepingTexts::tr("Not written: %1").arg(keys(not_written));
    return text;
}

QString update_changed(qsizetype count)
{
    //: %1 is how many settings the device has other than before the update
    return KeepingTexts::tr("The update changed %1 settings").arg(count);
}

QString restore_them()
{
    //: The status bar's button after an update that changed settings: previews the restore
    return KeepingTexts::tr("Restore them");
}

} // namespace keeping_texts
