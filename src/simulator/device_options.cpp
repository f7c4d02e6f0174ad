/*
 * Turns command-line options into the behaviour of a simulated device. add_to() declares the
 * options, read() checks the parsed values and keeps them in the object, and apply() hands them to
 * a device, in that order. What the device has a setter for is set directly; dropped requests,
 * junk and the hang-up are decided per request in a hook that apply() installs around the model.
 */
#include "device_options.h"

#include <QCommandLineOption>
#include <QCommandLineParser>

#include <atomic>
#include <memory>

#include "reply.h"
#include "simulated_device.h"

namespace {

// The names are written without dashes, as QCommandLineParser expects them; the error texts put
// the "--" in front.
const QString DEVICE_TYPE = QStringLiteral("device-type");
const QString VERSION = QStringLiteral("firmware-version");
const QString DUMP_PASSWORD = QStringLiteral("dump-password");
const QString SILENT = QStringLiteral("silent");
const QString GARBAGE = QStringLiteral("garbage");
const QString DROP_EVERY = QStringLiteral("drop-every");
const QString DELAY_MS = QStringLiteral("delay-ms");
const QString HANG_UP_AFTER = QStringLiteral("hang-up-after");
const QString REFUSE = QStringLiteral("refuse");
const QString RESET_ON_UPDATE = QStringLiteral("reset-on-update");

// The two forms of the password in the configuration dump.
const QString PASSWORD_BASE64 = QStringLiteral("base64");
const QString PASSWORD_MASKED = QStringLiteral("masked");

// Junk sent in place of an answer with --garbage.
constexpr int GARBAGE_SIZE = 64;
// Time left for the last answer to leave before --hang-up-after cuts the line.
constexpr int HANG_UP_GRACE_MS = 100;

// A whole number of at least 0 (0 when the option is not given); false when the text is not one.
bool read_count(const QCommandLineParser &parser, const QString &name, int *value, QString *error)
{
    // The target is left untouched here, so the 0 comes from the member's initial value.
    if (!parser.isSet(name))
        return true;
    bool ok = false;
    *value = parser.value(name).toInt(&ok);
    // Text such as "12x" or a number too large for an int clears ok, while "-1" converts and is
    // stopped by the range check. The target has been written by then, even when the answer is
    // false.
    if (ok && *value >= 0)
        return true;
    *error = QStringLiteral("--%1 takes a whole number of at least 0, not \"%2\"").arg(name, parser.value(name));
    return false;
}

// Keeps an option that was not given apart from one given with an empty value, which is passed on
// as an empty string.
std::optional<QString> optional_value(const QCommandLineParser &parser, const QString &name)
{
    if (!parser.isSet(name))
        return std::nullopt;
    return parser.value(name);
}

} // namespace

void DeviceOptions::add_to(QCommandLineParser &parser)
{
    // An entry with a value name takes a value; the three without one are plain switches.
    parser.addOptions({
        {DEVICE_TYPE, QStringLiteral("Report this device type instead of StationZelvo."), QStringLiteral("type")},
        {VERSION, QStringLiteral("Report this firmware version."), QStringLiteral("version")},
        {DUMP_PASSWORD, QStringLiteral("The password in the configuration dump: base64 (default) or masked as ****."),
         QStringLiteral("form")},
        {SILENT, QStringLiteral("Answer nothing.")},
        {GARBAGE, QStringLiteral("Answer every request with junk bytes.")},
        {DROP_EVERY, QStringLiteral("Leave every Nth request unanswered."), QStringLiteral("N")},
        {DELAY_MS, QStringLiteral("Send every answer this many milliseconds late."), QStringLiteral("ms")},
        {HANG_UP_AFTER, QStringLiteral("Hang up the line, like an unplug, after answering N requests."),
         QStringLiteral("N")},
        {REFUSE,
         QStringLiteral("Answer \"error;\" to every change of this setting (mode, ip, mqtt_pass, ...); may be "
                        "given more than once."),
         QStringLiteral("key")},
        {RESET_ON_UPDATE,
         QStringLiteral("Come back from a firmware update on other default settings (address 192.168.0.10, broker "
                        "192.168.0.2:1883, no user or password) instead of the saved ones.")},
    });
}

// Fields are filled as the checks go along, so after a false return the object is only partly read
// and should not be applied.
bool DeviceOptions::read(const QCommandLineParser &parser, QString *error)
{
    device_type = optional_value(parser, DEVICE_TYPE);
    version = optional_value(parser, VERSION);
    silent = parser.isSet(SILENT);
    garbage = parser.isSet(GARBAGE);
    reset_on_update = parser.isSet(RESET_ON_UPDATE);
    // Evaluation stops at the first bad number, so the error text names that option and is not
    // overwritten by a later one.
    if (!read_count(parser, DROP_EVERY, &drop_every, error) || !read_count(parser, DELAY_MS, &delay_ms, error)
        || !read_count(parser, HANG_UP_AFTER, &hang_up_after, error))
        return false;

    const QString password_form = parser.isSet(DUMP_PASSWORD) ? parser.value(DUMP_PASSWORD) : PASSWORD_BASE64;
    if (password_form != PASSWORD_BASE64 && password_form != PASSWORD_MASKED) {
        *error = QStringLiteral("--%1 takes %2 or %3, not \"%4\"")
                     .arg(DUMP_PASSWORD, PASSWORD_BASE64, PASSWORD_MASKED, password_form);
        return false;
    }
    dump_password_masked = password_form == PASSWORD_MASKED;

    // The option can be repeated, so all its values are taken. An unknown key is an error because
    // a mistyped one would otherwise refuse nothing, without a word.
    refused = parser.values(REFUSE);
    const QStringList keys = SimulatedDevice::setting_keys();
    for (const QString &key : refused) {
        if (!keys.contains(key)) {
            *error = QStringLiteral("--%1: the device has no setting \"%2\" (it has %3)")
                         .arg(REFUSE, key, keys.join(QStringLiteral(", ")));
            return false;
        }
    }
    return true;
}

void DeviceOptions::apply(SimulatedDevice &device, std::function<void(const Request &)> on_request) const
{
    if (device_type)
        device.set_device_type(*device_type);
    if (version)
        device.set_version(*version);
    // Set even when the option was not given: DeviceModel masks the password by default, whereas
    // the default here is Base64.
    device.set_dump_password_masked(dump_password_masked);
    device.set_answer_delay_ms(delay_ms);
    device.set_model_enabled(!silent);
    for (const QString &key : refused)
        device.refuse_setting(key);
    device.set_reset_on_update(reset_on_update);

    // Counted here rather than from the hook's index, which restarts when the requests are cleared.
    auto seen = std::make_shared<std::atomic<int>>(0);
    // The hook holds a copy, so it does not depend on this object still existing when requests
    // arrive. The counter is shared by the hook's copies, and each apply() starts a new one.
    const DeviceOptions options = *this;
    // A dropped request never reaches the model; junk takes the place of the model's answer.
    device.set_hook([options, seen, on_request](const Request &request, int, const SimulatedDevice::ModelCall &model) {
        // Comes before any decision to drop or hang up, so a log also shows the requests that get
        // no answer.
        if (on_request)
            on_request(request);
        // Numbers start at 1, so a hang_up_after of 0 does not match the first request further
        // down.
        const int number = ++*seen;
        // Requests that still arrive during the grace time before the cut are counted but not
        // answered.
        if (options.hang_up_after > 0 && number > options.hang_up_after)
            return reply::silence();
        Reply answer;
        // With a value of 3, requests 3, 6 and 9 get silence. Dropping wins over junk, and in both
        // cases the model is not called, so a save or a new setting in such a request has no
        // effect.
        if (options.drop_every > 0 && number % options.drop_every == 0)
            answer = reply::silence();
        else if (options.garbage)
            answer = reply::flood(GARBAGE_SIZE);
        else
            answer = model();
        // With a value of 5, the fifth request gets its answer and the line is cut 100 ms later.
        // If that request is also a dropped one, the cut follows the silence.
        if (number == options.hang_up_after)
            answer = reply::then(answer, reply::hang_up(), HANG_UP_GRACE_MS);
        return answer;
    });
}
