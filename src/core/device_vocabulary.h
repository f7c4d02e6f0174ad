#pragma once

#include <QString>
#include <QStringList>
#include <array>

#include "device_words.h"

class ConfigManager;

// The device's text protocol as the host uses it: its words (device_words.h), the settings in the
// order a save sends them, and the diagnostic scenarios. The client, the window's form and test
// catalogue and zelvo-cli all read them here, and the outcomes below decide once what an answer
// means; each program keeps only its own wording.
namespace device_vocabulary {

// What one answer to a setter or an action says.
enum class Answer {
    Done,       // exactly the answer that means done
    Refused,    // anything else: an error answer, a partial one, more than the answer
    Unanswered, // nothing came (a time-out, or no link)
};

// The answer (as the client returns it, stripped) to a command whose success reads `done`.
Answer answer_to(QLatin1String done, const QString &answer);

// What a setting's value may be; zelvo-cli checks the values by it.
enum class Kind {
    Choice,   // one of the setting's choices, exactly as spelt
    Address,  // an IPv4 address in dotted form, or empty
    TcpPort,  // a port number in decimal
    Broker,   // a host name or address, with an optional ":port"
    Text,     // free text that fits in a frame
    Password, // free text: it travels as Base64
};

struct Setting
{
    QLatin1String key;
    Kind kind;
    // For a Choice, its values in the order the window lists them; empty otherwise.
    std::array<QLatin1String, 2> choices;
    // Sends the value with the ConfigManager setter named after the setting: true when done.
    bool (*send)(ConfigManager &config, const QString &value);

    QStringList choice_list() const;
};

constexpr int SETTING_COUNT = 11;
// The writable settings in the order a save sends them (the window's form, zelvo-cli's set).
extern const std::array<Setting, SETTING_COUNT> SETTINGS;

// The setting of a writable key, or null.
const Setting *find_setting(const QString &key);
// Every key the dump lists: the read-only ones first, then the settings in save order.
QStringList dump_keys();

// A diagnostic scenario: its name on the wire ("#diag={name};") and the longest it may take.
struct Diagnostic
{
    QLatin1String name;
    int timeout; // seconds
};

// The scenarios in the order the window offers them.
inline constexpr std::array<Diagnostic, 2> DIAGNOSTICS{{{WALK, 20}, {STEP, 12}}};

// The scenario of that name, or null.
const Diagnostic *find_diagnostic(const QString &name);
// The scenarios' names, in order.
QStringList diagnostic_names();

enum class DiagnosticOutcome {
    NotStarted,  // the first answer was not the acknowledgement (none at all included)
    Finished,    // acknowledged, then reported done
    NotFinished, // acknowledged, but not done within the time-out
};

// What the pair of answers that ConfigManager::run_diagnostic returns says.
DiagnosticOutcome diagnostic_outcome(const QString &initial, const QString &final_answer);

} // namespace device_vocabulary
