#include "settings_writer.h"

#include <QJsonArray>

#include "device_link.h"
#include "device_vocabulary.h"
#include "dump_reader.h"

namespace {

bool is_password(const QString &key)
{
    return key == text_codec::PASSWORD_KEY;
}

// What a refused or mismatched setting is called in a message: its value too, unless it is
// the password.
QString named(const QString &key, const QString &value)
{
    return is_password(key) ? key : key + device_vocabulary::KEY_VALUE + value;
}

} // namespace

bool discloses_password(const ConfigMap &dump)
{
    // The dump's decoding turns a mask of asterisks into the empty text.
    return !dump.value(text_codec::PASSWORD_KEY).isEmpty();
}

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

namespace {

// `between` is called after each exchange that changes the device.
DeviceResult write_and_read_back(DeviceLink &link, const ConfigMap &settings, bool save,
                                 const std::function<void()> &between)
{
    QJsonArray written;
    for (const device_vocabulary::Setting &setting : device_vocabulary::SETTINGS) {
        if (!settings.contains(setting.key))
            continue;
        const QString value = settings.value(setting.key);
        if (!setting.send(link.config, value))
            return DeviceResult::failure(exit_status::FAILED,
                                         QStringLiteral("the device refused ") + named(setting.key, value));
        written.append(QString(setting.key));
        between();
    }
    QJsonObject data{
        {QStringLiteral("written"), written}, {QStringLiteral("saved"), false}, {QStringLiteral("verified"), false}};
    if (save) {
        if (!link.config.save_config())
            return DeviceResult::failure(exit_status::FAILED, QStringLiteral("the device refused to save to flash"),
                                         data);
        data.insert(QStringLiteral("saved"), true);
        between();
    }

    // Only a whole read-back proves the settings: a dump cut by its wait (inside the password, say)
    // leaves settings that cannot be compared, and says nothing of them.
    const dump_reader::Dump read = link.read_dump();
    const ConfigMap &dump = read.values;
    if (!read.answered())
        return DeviceResult::failure(exit_status::FAILED,
                                     QStringLiteral("no configuration dump to read the settings back from"), data);
    QStringList not_compared;
    // Written and in the dump, but as the device's mask: nothing to compare it with.
    QStringList hidden;
    for (const device_vocabulary::Setting &setting : device_vocabulary::SETTINGS) {
        const QString key = setting.key;
        if (!settings.contains(key))
            continue;
        if (!dump.contains(key)) {
            not_compared.append(key);
            continue;
        }
        const QString value = settings.value(key);
        if (is_password(key)) {
            if (!discloses_password(dump))
                hidden.append(key);
            else if (dump.value(key) != value)
                return DeviceResult::failure(exit_status::FAILED,
                                             key + QStringLiteral(" does not read back as written"), data);
            continue;
        }
        if (dump.value(key) != value)
            return DeviceResult::failure(exit_status::FAILED,
                                         QStringLiteral("%1 reads back as '%2', not '%3'")
                                             .arg(key, link.shown(read.items.value(key).value), value),
                                         data);
    }
    if (!read.complete()) {
        data.insert(QStringLiteral("not_compared"), QJsonArray::fromStringList(not_compared));
        return DeviceResult::failure(exit_status::FAILED,
                                     not_compared.isEmpty()
                                         ? QStringLiteral("the dump read back was cut (it lacks %1): not verified")
                                               .arg(read.missing().join(QStringLiteral(", ")))
                                         : QStringLiteral("the dump read back was cut: %1 could not be compared")
                                               .arg(not_compared.join(QStringLiteral(", "))),
                                     data);
    }
    // Verified as far as the device shows its settings; what it hides is named, never claimed.
    data.insert(QStringLiteral("verified"), true);
    if (!hidden.isEmpty())
        data.insert(QStringLiteral("not_compared"), QJsonArray::fromStringList(hidden));
    return DeviceResult::success(data);
}

} // namespace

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
    DeviceResult result = write_and_read_back(link, settings, save, tell);
    tell();
    if (result.ok() && result.data.contains(QStringLiteral("not_compared")) && note)
        note(QStringLiteral("the device does not show its password: mqtt_pass was written, not compared"));
    result.outlived_interrupt = hold.deferred();
    return result;
}
