/*
 * Turns the device's configuration dump, text such as "key=value;key=value;config_end;", into a
 * map of settings, and lists the rule keys the map lacks.
 */
#include "dump_reader.h"

#include "config_manager.h"
#include "setting_rules.h"

namespace dump_reader {

namespace {

constexpr QChar ITEM_END = u';';
constexpr QChar KEY_VALUE = u'=';
const QString DUMP_END = QStringLiteral("config_end");

} // namespace

QStringList Dump::missing() const
{
    QStringList keys;
    for (const setting_rules::Rule &rule : setting_rules::SETTINGS) {
        if (!values.contains(rule.key))
            keys.append(rule.key);
    }
    return keys;
}

ConfigMap parse(const QString &text)
{
    ConfigMap values;
    QStringList items = text.split(ITEM_END);
    // Whatever follows the last ';' is empty or an item that was cut off, so it is dropped:
    // "a=1;b=2" yields only a.
    items.removeLast();
    for (const QString &item : std::as_const(items)) {
        const qsizetype equals = item.indexOf(KEY_VALUE);
        if (equals < 0) {
            if (item.trimmed() == DUMP_END)
                break;
            continue;
        }
        // Only the first '=' separates, so "k=a=b" gives the value "a=b"; the key is trimmed, the
        // value is not.
        const QString key = item.left(equals).trimmed();
        QString value = item.mid(equals + 1);
        if (key == text_codec::PASSWORD_KEY && !value.isEmpty())
            value = text_codec::decode_password(value);
        values.insert(key, value);
    }
    return values;
}

Dump read(ConfigManager &config)
{
    config.get_all_config();
    return Dump{parse(config.last_dump)};
}

} // namespace dump_reader
