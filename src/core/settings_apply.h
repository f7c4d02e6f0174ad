#pragma once

#include <QString>
#include <QStringList>
#include <functional>

#include "text_codec.h"

class ConfigManager;

// Settings written the way the window's form saves them, and proven: each in the form's save
// order, then the save to flash (when asked), then the dump read back and compared with what was
// written, the password only where the dump discloses it. The window's restore and zelvo-cli's
// set, restore and kept settings all write through here; each words the outcome its own way.
namespace settings_apply {

// The exchange a write was in, for a link that fails in the middle of one.
enum class Step {
    Setting, // `sending` was going out, after `written`
    Save,    // the save to flash
    ReadBack // the dump read back
};

// Where a write stopped, or that it went through.
enum class Stop {
    None,        // written, saved when asked, read back whole and as written
    Refused,     // the device refused `key` (with `value`): later settings were not sent
    SaveRefused, // every setting written, the save refused
    NoReadBack,  // no dump came to compare with
    Mismatch,    // `key` reads back as `read_back`, not as written
    Cut,         // the read-back lacks settings: `not_compared` of those written, `missing` in all
};

struct Outcome
{
    Stop stop = Stop::None;
    QString key;
    // Refused: the value sent; empty for the password, which is never kept here.
    QString value;
    // Mismatch: the value the dump brought, as an output may show it (never the password).
    QString read_back;
    // The keys the device took, in save order.
    QStringList written;
    bool saved = false;
    // Refused and SaveRefused: false when nothing came back at all (a time-out, a partition), so
    // that the device may have taken it all the same.
    bool answered = true;
    bool verified = false;
    QStringList not_compared;
    QStringList missing;
    // Written and in the dump, but as the device's mask: nothing to compare them with. Named,
    // never claimed as verified.
    QStringList hidden;
    // The exchange under way: when the link fails there, the device may or may not have taken it.
    Step step = Step::Setting;
    QString sending;

    bool ok() const { return stop == Stop::None; }
};

// Writes `settings` (any of the writable ones; the others are ignored) on the client's link.
// `between` is called after each exchange that changed the device. A failure of the link itself
// passes to the caller as the client raises it; `progress`, when given, then holds how far the
// write came (what was written and saved, and the exchange under way).
Outcome apply(ConfigManager &config, const ConfigMap &settings, bool save, const std::function<void()> &between = {},
              Outcome *progress = nullptr);

} // namespace settings_apply
