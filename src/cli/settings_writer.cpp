#include "settings_writer.h"

#include <QJsonArray>

#include "device_link.h"
#include "device_vocabulary.h"
#include "dump_reader.h"
#include "network_error.h"
#include "read_history.h"
#include "serial_error.h"
#include "settings_apply.h"

namespace {

bool is_password(const QString &key)
{
    return key == text_codec::PASSWORD_KEY;
}

// A value being written as a message may quote it: the password being written with it, where
// another setting holds it (typed into the user name's field, say), is "****".
QString quoted(const ConfigMap &settings, const QString &value)
{
    return ReadHistory::shown_apart(value, {settings.value(text_codec::PASSWORD_KEY)});
}

// What a refused or mismatched setting is called in a message: its value too, unless it is
// the password.
QString named(const ConfigMap &settings, const QString &key)
{
    return is_password(key) ? key : key + device_vocabulary::KEY_VALUE + quoted(settings, settings.value(key));
}

// The outcome in the tool's words, with what was written, saved and verified as its data.
DeviceResult worded(const settings_apply::Outcome &outcome, const ConfigMap &settings)
{
    using settings_apply::Stop;
    QJsonObject data{{QStringLiteral("written"), QJsonArray::fromStringList(outcome.written)},
                     {QStringLiteral("saved"), outcome.saved},
                     {QStringLiteral("verified"), outcome.verified}};
    const auto failed = [&data](const QString &error) {
        return DeviceResult::failure(exit_status::FAILED, error, data);
    };
    switch (outcome.stop) {
    case Stop::None:
        // Verified as far as the device shows its settings; what it hides is named, never claimed.
        if (!outcome.hidden.isEmpty())
            data.insert(QStringLiteral("not_compared"), QJsonArray::fromStringList(outcome.hidden));
        return DeviceResult::success(data);
    case Stop::Refused:
        // Unanswered, the setting may have been taken and only its answer lost: said so, as for a
        // link that fails while it goes out.
        if (!outcome.answered)
            return failed(QStringLiteral("no answer to %1: the device may have taken it; nothing was saved")
                              .arg(named(settings, outcome.key)));
        return DeviceResult::failure(exit_status::FAILED,
                                     QStringLiteral("the device refused ") + named(settings, outcome.key));
    case Stop::SaveRefused:
        if (!outcome.answered)
            return failed(QStringLiteral("no answer to the save to flash: the device may have saved the settings"));
        return failed(QStringLiteral("the device refused to save to flash"));
    case Stop::NoReadBack:
        return failed(QStringLiteral("no configuration dump to read the settings back from"));
    case Stop::Mismatch:
        if (is_password(outcome.key))
            return failed(outcome.key + QStringLiteral(" does not read back as written"));
        return failed(QStringLiteral("%1 reads back as '%2', not '%3'")
                          .arg(outcome.key, outcome.read_back, quoted(settings, settings.value(outcome.key))));
    case Stop::Cut:
        data.insert(QStringLiteral("not_compared"), QJsonArray::fromStringList(outcome.not_compared));
        return failed(outcome.not_compared.isEmpty()
                          ? QStringLiteral("the dump read back was cut (it lacks %1): not verified")
                                .arg(outcome.missing.join(QStringLiteral(", ")))
                          : QStringLiteral("the dump read back was cut: %1 could not be compared")
                                .arg(outcome.not_compared.join(QStringLiteral(", "))));
    }
    return failed(QStringLiteral("not verified"));
}

// A link that failed in the middle of the write: the link's own words, then what the device holds.
DeviceResult lost_midway(const QString &link_words, const settings_apply::Outcome &progress)
{
    using settings_apply::Step;
    const QJsonObject data{{QStringLiteral("written"), QJsonArray::fromStringList(progress.written)},
                           {QStringLiteral("saved"), progress.saved},
                           {QStringLiteral("verified"), false}};
    const QString taken = progress.written.join(QStringLiteral(", "));
    QString state;
    switch (progress.step) {
    case Step::Setting:
        state = progress.written.isEmpty()
                    ? QStringLiteral("while sending %1: the device may have taken it; nothing was saved")
                          .arg(progress.sending)
                    : QStringLiteral("while sending %1: the device took %2 and may have taken %1; nothing was saved")
                          .arg(progress.sending, taken);
        break;
    case Step::Save:
        state = QStringLiteral("while saving: the device took %1, and may have saved them").arg(taken);
        break;
    case Step::ReadBack:
        state = progress.saved ? QStringLiteral("while reading back: %1 written and saved, not verified").arg(taken)
                               : QStringLiteral("while reading back: %1 written, not saved, not verified").arg(taken);
        break;
    }
    return DeviceResult::failure(exit_status::NO_LINK, link_words + QStringLiteral(" ") + state, data);
}

} // namespace

ConfigMap shown_settings(const DeviceLink &link, const text_codec::DumpItems &dump)
{
    ConfigMap shown;
    for (auto it = dump.begin(); it != dump.end(); ++it) {
        // Any other key or value can still hold a piece of the password where it was read, a dump
        // cut inside it say.
        const QString key = link.shown(it->key);
        shown.insert(key, is_password(it.key()) ? QString(text_codec::PASSWORD_MASK) : link.shown(it->value));
    }
    return shown;
}

DeviceResult write_settings(DeviceLink &link, const ConfigMap &settings, bool save, const ConsoleSink &note)
{
    // Cut short after its first setting, the device would run a part of what was asked, unsaved:
    // an interrupt waits for the rest instead.
    const DeviceLink::InterruptHold hold(link);
    if (!hold.holds())
        return DeviceResult::interrupted(QStringLiteral("interrupted before any setting was sent"));
    // Said by this thread between two exchanges, not by the one that takes the signal.
    bool told = false;
    const auto tell = [&] {
        if (told || !hold.deferred())
            return;
        told = true;
        if (note)
            note(save ? QStringLiteral("interrupted: the settings under way, their save to flash and the read-back "
                                       "are finished first")
                      : QStringLiteral("interrupted: the settings under way and the read-back are finished first"));
    };
    settings_apply::Outcome progress;
    DeviceResult result;
    // The device may now run part of what was asked, unsaved: the line says how far it came.
    try {
        result = worded(settings_apply::apply(link.config, settings, save, tell, &progress), settings);
    } catch (const NetworkError &error) {
        result = lost_midway(error.text(), progress);
    } catch (const SerialError &error) {
        result = lost_midway(QStringLiteral("link lost (%1)").arg(error.text()), progress);
    }
    tell();
    if (result.ok() && result.data.contains(QStringLiteral("not_compared")) && note)
        note(QStringLiteral("the device does not show its password: mqtt_pass was written, not compared"));
    result.outlived_interrupt = hold.deferred();
    return result;
}
