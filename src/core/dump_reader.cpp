/*
 * Reads the configuration dump with its keys trimmed and tells which writable settings it lacks.
 */
#include "dump_reader.h"

#include "config_manager.h"
#include "device_vocabulary.h"

namespace dump_reader {

QStringList Dump::missing() const
{
    QStringList keys;
    for (const device_vocabulary::Setting &setting : device_vocabulary::SETTINGS) {
        if (!values.contains(setting.key))
            keys.append(setting.key);
    }
    return keys;
}

ConfigMap parse(const QString &text)
{
    return text_codec::parse_config_dump(text, text_codec::DumpKeys::Trimmed);
}

bool discloses_password(const ConfigMap &values)
{
    // The dump's decoding turns a mask of asterisks into the empty text.
    return !values.value(device_vocabulary::PASSWORD_KEY).isEmpty();
}

Dump read(ConfigManager &config)
{
    // The returned map is dropped: the call is made for the last_dump it leaves, which last()
    // parses again.
    config.get_all_config();
    return last(config);
}

Dump last(const ConfigManager &config)
{
    text_codec::DumpItems items = text_codec::parse_dump_items(config.last_dump, text_codec::DumpKeys::Trimmed);
    // Braced initialisers run left to right, so the values are taken before items is moved from.
    return Dump{text_codec::values_of(items), std::move(items)};
}

} // namespace dump_reader
