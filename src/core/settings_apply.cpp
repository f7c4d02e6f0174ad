#include "settings_apply.h"

#include "config_manager.h"
#include "device_vocabulary.h"
#include "dump_reader.h"

namespace settings_apply {

namespace {

bool is_password(const QString &key)
{
    return key == device_vocabulary::PASSWORD_KEY;
}

// Compares a whole or cut read-back with what was written.
void compare(ConfigManager &config, const ConfigMap &settings, Outcome &outcome)
{
    // Only a whole read-back proves the settings: a dump cut by its wait (inside the password, say)
    // leaves settings that cannot be compared, and says nothing of them.
    const dump_reader::Dump read = dump_reader::read(config);
    if (!read.answered()) {
        outcome.stop = Stop::NoReadBack;
        return;
    }
    for (const device_vocabulary::Setting &setting : device_vocabulary::SETTINGS) {
        const QString key = setting.key;
        if (!settings.contains(key))
            continue;
        if (!read.values.contains(key)) {
            outcome.not_compared.append(key);
            continue;
        }
        if (is_password(key) && !dump_reader::discloses_password(read.values)) {
            outcome.hidden.append(key);
            continue;
        }
        if (read.values.value(key) != settings.value(key)) {
            outcome.stop = Stop::Mismatch;
            outcome.key = key;
            if (!is_password(key))
                outcome.read_back = config.shown(read.items.value(key).value);
            return;
        }
    }
    if (!read.complete()) {
        outcome.stop = Stop::Cut;
        outcome.missing = read.missing();
        return;
    }
    outcome.verified = true;
}

} // namespace

Outcome apply(ConfigManager &config, const ConfigMap &settings, bool save, const std::function<void()> &between,
              Outcome *progress)
{
    const auto changed = [&between] {
        if (between)
            between();
    };
    Outcome own;
    Outcome &outcome = progress ? *progress : own;
    outcome = Outcome{};
    for (const device_vocabulary::Setting &setting : device_vocabulary::SETTINGS) {
        if (!settings.contains(setting.key))
            continue;
        const QString value = settings.value(setting.key);
        outcome.sending = setting.key;
        if (!setting.send(config, value)) {
            outcome.stop = Stop::Refused;
            outcome.answered = !config.last_answer().isEmpty();
            outcome.key = setting.key;
            if (!is_password(setting.key))
                outcome.value = value;
            return outcome;
        }
        outcome.written.append(setting.key);
        changed();
    }
    outcome.sending.clear();
    if (save) {
        outcome.step = Step::Save;
        if (!config.save_config()) {
            outcome.stop = Stop::SaveRefused;
            outcome.answered = !config.last_answer().isEmpty();
            return outcome;
        }
        outcome.saved = true;
        changed();
    }
    outcome.step = Step::ReadBack;
    compare(config, settings, outcome);
    return outcome;
}

} // namespace settings_apply
