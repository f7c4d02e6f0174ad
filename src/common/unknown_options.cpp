/*
 * Matches the names the parser did not know against the raw arguments, and builds the message from
 * the arguments that hold one.
 */
#include "unknown_options.h"

#include <algorithm>

namespace {

// The arguments that hold an unknown option, as typed and quoted.
QStringList typed_unknown_options(const QStringList &arguments, const QStringList &unknown)
{
    QStringList typed;
    for (const QString &argument : arguments.mid(1)) {
        // What follows "--" is positional.
        if (argument == QLatin1String("--"))
            break;
        // A lone "-" and a word without a dash are not options.
        if (argument.size() < 2 || !argument.startsWith(QLatin1Char('-')))
            continue;
        const bool long_form = argument.startsWith(QLatin1String("--"));
        // "--speed=9" is looked up as "speed", since the parser reports names without their value;
        // "-xy" becomes "xy", whose letters are looked up one by one below.
        const QString names = long_form ? argument.mid(2).section(QLatin1Char('='), 0, 0) : argument.mid(1);
        const bool holds_unknown =
            long_form ? unknown.contains(names) : std::any_of(names.cbegin(), names.cend(), [&unknown](QChar name) {
                return unknown.contains(QString(name));
            });
        if (holds_unknown)
            typed.append(QLatin1Char('\'') + argument + QLatin1Char('\''));
    }
    return typed;
}

} // namespace

QString usage_error_text(const QCommandLineParser &parser, const QStringList &arguments)
{
    const QStringList typed = typed_unknown_options(arguments, parser.unknownOptionNames());
    // Nothing matches when the parse failed for another reason, such as a missing value, so the
    // parser's own text stands.
    if (typed.isEmpty())
        return parser.errorText();
    if (typed.size() == 1)
        return QStringLiteral("Unknown option %1.").arg(typed.constFirst());
    return QStringLiteral("Unknown options: %1.").arg(typed.join(QStringLiteral(", ")));
}
