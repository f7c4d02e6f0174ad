#pragma once

#include <QString>
#include <QStringList>

#include "text_codec.h"

class ConfigManager;

// The configuration dump as a backup, a restore and zelvo-cli read it. The form's parse keeps keys
// as received; a device that separates its items with "; " or ";\r\n" puts that whitespace in
// front of every key, so here each key is trimmed first, and the password found under any such
// spelling is decoded and hidden like the plain one.
namespace dump_reader {

struct Dump
{
    // By trimmed key; mqtt_pass decoded as the window decodes it. Empty when nothing came.
    ConfigMap values;
    // The same items as read, for an output to show (ConfigManager::shown).
    text_codec::DumpItems items;

    bool answered() const { return !values.isEmpty(); }
    // The writable settings it lacks, in save order (its wait cut it, or the device left them out).
    QStringList missing() const;
    // Whether it brought every writable setting, the password included (masked or not).
    bool complete() const { return missing().isEmpty(); }
};

// The dump's text (stripped) by the window's rules, keys trimmed: items closed by ";", the
// unclosed last one dropped (the wait may have cut it), the dump's end item ends it, a key that
// occurs twice keeps its later value.
ConfigMap parse(const QString &text);

// Whether a dump's settings disclose the password (a masked or empty value discloses nothing).
bool discloses_password(const ConfigMap &values);

// Asks the device for its dump and reads it so.
Dump read(ConfigManager &config);
// The client's last dump read so, without asking again: what the window's form loaded.
Dump last(const ConfigManager &config);

} // namespace dump_reader
