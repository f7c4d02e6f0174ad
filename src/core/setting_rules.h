#pragma once

#include <QString>

#include "device_vocabulary.h"

// What a setting's value may be before it is sent (zelvo-cli's set and inventories, a backup
// file), by the kind the core's table gives the setting (device_vocabulary::SETTINGS). Free of
// any port.
namespace setting_rules {

constexpr int MIN_TCP_PORT = 1;
constexpr int MAX_TCP_PORT = 65535;

// How a problem names the value: quoted, or as "the value", for a value that may be a password
// in the wrong place (a misordered column of a file that holds one).
enum class Naming { Quoted, Unquoted };

// Why `value` cannot be sent as this setting, or empty when it can. Never quotes a password.
QString problem(const device_vocabulary::Setting &setting, const QString &value, Naming naming = Naming::Quoted);

// The keys and what each takes, for the help of the commands that name keys: the table's
// settings in save order, each run of one kind described once.
QString keys_help();

// A key that is not among `keys`: the keys there are, and the one meant when only its case is
// wrong ("unknown key 'IP' (did you mean 'ip'?); the keys are ...").
QString unknown_key(const QString &key, const QStringList &keys);

bool is_ipv4(const QString &text);
bool is_host_name(const QString &text);

} // namespace setting_rules
