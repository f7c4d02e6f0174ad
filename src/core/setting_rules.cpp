#include "setting_rules.h"

#include <QRegularExpression>

#include "text_codec.h"

namespace setting_rules {

namespace {

using device_vocabulary::Kind;
using device_vocabulary::Setting;

constexpr int IPV4_PARTS = 4;
constexpr int IPV4_PART_MAX = 255;
constexpr int HOST_NAME_MAX_LENGTH = 253;
constexpr int HOST_LABEL_MAX_LENGTH = 63;

// Every pattern here is anchored as a whole: "$" alone also matches before a final line feed,
// and a value holding one would pass here only to be refused by the setter after the settings
// before it had been sent.
bool is_port_number(const QString &text)
{
    static const QRegularExpression digits(QRegularExpression::anchoredPattern(QStringLiteral("[0-9]{1,5}")));
    if (!digits.match(text).hasMatch())
        return false;
    const int number = text.toInt();
    return number >= MIN_TCP_PORT && number <= MAX_TCP_PORT;
}

QString choice_problem(const QString &value, const QString &named, const QStringList &choices)
{
    if (choices.contains(value))
        return {};
    return QStringLiteral("%1 is not %2").arg(named, choices.join(QStringLiteral(" or ")));
}

QString broker_problem(const QString &value, const QString &named)
{
    QString host = value;
    const qsizetype colon = value.lastIndexOf(QLatin1Char(':'));
    if (colon >= 0) {
        host = value.left(colon);
        if (!is_port_number(value.mid(colon + 1)))
            return QStringLiteral("%1 has no port number from %2 to %3 after its ':'")
                .arg(named, QString::number(MIN_TCP_PORT), QString::number(MAX_TCP_PORT));
    }
    if (is_ipv4(host) || is_host_name(host))
        return {};
    return QStringLiteral("%1 is not a host name or address with an optional :port").arg(named);
}

// What a key of this kind takes, as the help says it.
QString kind_help(const Setting &setting)
{
    switch (setting.kind) {
    case Kind::Choice:
        return setting.choice_list().join(QLatin1Char('|'));
    case Kind::Address:
        return QStringLiteral("empty or an IPv4 address");
    case Kind::TcpPort:
        return QStringLiteral("%1-%2").arg(MIN_TCP_PORT).arg(MAX_TCP_PORT);
    case Kind::Broker:
        return QStringLiteral("host or address, optional :port");
    case Kind::Text:
        return QStringLiteral("no ';' or line break");
    case Kind::Password:
        return QStringLiteral("any text; shown as %1").arg(text_codec::PASSWORD_MASK);
    }
    return {};
}

// "a", "a and b", "a, b and c".
QString listed(const QStringList &items)
{
    if (items.size() < 2)
        return items.join(QString());
    return items.mid(0, items.size() - 1).join(QStringLiteral(", ")) + QStringLiteral(" and ") + items.last();
}

} // namespace

QString keys_help()
{
    // Each choice has values of its own; the settings of another kind share one description
    // where they follow each other (ip, gateway and netmask).
    const auto &settings = device_vocabulary::SETTINGS;
    QList<QStringList> runs;
    QStringList descriptions;
    for (auto it = settings.begin(); it != settings.end(); ++it) {
        if (it == settings.begin() || it->kind == Kind::Choice || (it - 1)->kind != it->kind) {
            runs.append(QStringList());
            descriptions.append(kind_help(*it));
        }
        runs.last().append(it->key);
    }
    QStringList groups;
    for (qsizetype i = 0; i < runs.size(); ++i) {
        // The list's own "and" comes after the group before the last: that group's keys take
        // commas only, so that two "and"s do not follow each other.
        const QString keys = i == runs.size() - 2 ? runs[i].join(QStringLiteral(", ")) : listed(runs[i]);
        groups.append(QStringLiteral("%1 (%2)").arg(keys, descriptions[i]));
    }
    return QStringLiteral("Keys: %1 (read only); %2.")
        .arg(listed({device_vocabulary::VERSION_KEY, device_vocabulary::DEVICE_KEY}), listed(groups));
}

QString problem(const Setting &setting, const QString &value, Naming naming)
{
    const QString named =
        naming == Naming::Quoted ? QLatin1Char('\'') + value + QLatin1Char('\'') : QStringLiteral("the value");
    switch (setting.kind) {
    case Kind::Choice:
        return choice_problem(value, named, setting.choice_list());
    case Kind::Address:
        if (value.isEmpty() || is_ipv4(value))
            return {};
        return QStringLiteral("%1 must be an IPv4 address or empty").arg(named);
    case Kind::TcpPort:
        if (is_port_number(value))
            return {};
        return QStringLiteral("%1 is not a port number from %2 to %3")
            .arg(named, QString::number(MIN_TCP_PORT), QString::number(MAX_TCP_PORT));
    case Kind::Broker:
        return broker_problem(value, named);
    case Kind::Text:
        if (text_codec::is_frameable(value))
            return {};
        return QStringLiteral("the value holds ';' or a line break");
    case Kind::Password:
        return {};
    }
    return {};
}

QString unknown_key(const QString &key, const QStringList &keys)
{
    QString text = QStringLiteral("unknown key '%1'").arg(key);
    for (const QString &known : keys) {
        if (known.compare(key, Qt::CaseInsensitive) == 0)
            text += QStringLiteral(" (did you mean '%1'?)").arg(known);
    }
    return text + QStringLiteral("; the keys are ") + listed(keys);
}

bool is_ipv4(const QString &text)
{
    const QStringList parts = text.split(QLatin1Char('.'));
    if (parts.size() != IPV4_PARTS)
        return false;
    static const QRegularExpression digits(QRegularExpression::anchoredPattern(QStringLiteral("[0-9]{1,3}")));
    for (const QString &part : parts) {
        if (!digits.match(part).hasMatch() || part.toInt() > IPV4_PART_MAX)
            return false;
    }
    return true;
}

bool is_host_name(const QString &text)
{
    if (text.isEmpty() || text.size() > HOST_NAME_MAX_LENGTH)
        return false;
    static const QRegularExpression label(
        QRegularExpression::anchoredPattern(QStringLiteral("[A-Za-z0-9]([A-Za-z0-9-]*[A-Za-z0-9])?")));
    const QStringList labels = text.split(QLatin1Char('.'));
    for (const QString &part : labels) {
        if (part.size() > HOST_LABEL_MAX_LENGTH || !label.match(part).hasMatch())
            return false;
    }
    // A name that ends in digits only is a mistyped address (192.168.1.300), not a host.
    static const QRegularExpression numeric(QRegularExpression::anchoredPattern(QStringLiteral("[0-9]+")));
    return !numeric.match(labels.last()).hasMatch();
}

} // namespace setting_rules
