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

DeviceResult write_settings(DeviceLink &link, const ConfigMap &settings, bool save)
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
    }
    QJsonObject data{{QStringLiteral("written"), written}, {QStringLiteral("saved"), false}};
    if (save) {
        if (!link.config.save_config())
            return DeviceResult::failure(exit_status::FAILED, QStringLiteral("the device refused to save to flash"),
                                         data);
        data.insert(QStringLiteral("saved"), true);
    }

    const dump_reader::Dump read_back = link.read_dump();
    const ConfigMap &dump = read_back.values;
    if (dump.isEmpty())
        return DeviceResult::failure(exit_status::FAILED,
                                     QStringLiteral("no configuration dump to read the settings back from"), data);
    for (auto it = settings.begin(); it != settings.end(); ++it) {
        if (is_password(it.key())) {
            if (discloses_password(dump) && dump.value(it.key()) != it.value())
                return DeviceResult::failure(exit_status::FAILED,
                                             it.key() + QStringLiteral(" does not read back as written"), data);
            continue;
        }
        if (!dump.contains(it.key()))
            return DeviceResult::failure(exit_status::FAILED,
                                         QStringLiteral("%1 is missing from the dump read back").arg(it.key()), data);
        if (dump.value(it.key()) != it.value())
            return DeviceResult::failure(
                exit_status::FAILED,
                QStringLiteral("%1 reads back as '%2', not '%3'")
                    .arg(it.key(), link.shown(read_back.items.value(it.key()).value), it.value()),
                data);
    }
    data.insert(QStringLiteral("verified"), true);
    return DeviceResult::success(data);
}
