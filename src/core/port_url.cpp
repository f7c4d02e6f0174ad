/*
 * Splits a URL into scheme, host and port and checks each part by its text alone; no name is
 * resolved and no connection opened. PortUrl::parse cuts the text at its separators, then
 * parse_host and parse_port judge the pieces. A check that refuses its piece hands the reason to
 * fail(), and parse gives back no URL. The host is checked before the port, so when both are wrong
 * the caller reads the reason for the host.
 */
#include "port_url.h"

#include <QHostAddress>
#include <QLatin1String>
#include <QStringList>

namespace {

constexpr QLatin1String SEPARATOR("://");
constexpr QLatin1String TCP_SCHEME("tcp");
constexpr QLatin1String RFC2217_SCHEME("rfc2217");
// A host name's limits (RFC 1123): labels of 1 to 63 letters, digits and hyphens, 253 in all.
constexpr int MAX_NAME_LENGTH = 253;
constexpr int MAX_LABEL_LENGTH = 63;
constexpr int MAX_PORT_DIGITS = 5;
constexpr int MAX_PORT = 65535;
constexpr int IPV4_PARTS = 4;
constexpr int MAX_IPV4_PART = 255;

// Returns false so that a check can record its reason and refuse in one statement; a null `error`
// just drops the reason. Success leaves `error` untouched, so it means something only after a
// refusal.
bool fail(QString *error, const QString &reason)
{
    if (error)
        *error = reason;
    return false;
}

// Only ASCII digits count and an empty text is refused, so toInt() on an accepted text can fail
// only by overflow, which the callers rule out by limiting the length.
bool all_digits(const QString &text)
{
    for (const QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    }
    return !text.isEmpty();
}

// Four decimal parts. The resolver would also take "10.1" or "010.0.0.1" (octal), which a user
// hardly means, so those are refused here rather than reaching it.
bool valid_ipv4(const QString &host)
{
    const QStringList parts = host.split(QLatin1Char('.'));
    if (parts.size() != IPV4_PARTS)
        return false;
    // split() keeps empty parts: "1..2.3" does give four, and is refused at the empty one.
    for (const QString &part : parts) {
        if (!all_digits(part) || part.size() > 3 || (part.size() > 1 && part.startsWith(QLatin1Char('0'))))
            return false;
        if (part.toInt() > MAX_IPV4_PART)
            return false;
    }
    return true;
}

bool valid_label(const QString &label)
{
    if (label.isEmpty() || label.size() > MAX_LABEL_LENGTH)
        return false;
    if (label.startsWith(QLatin1Char('-')) || label.endsWith(QLatin1Char('-')))
        return false;
    for (const QChar c : label) {
        const bool ok = (c >= QLatin1Char('a') && c <= QLatin1Char('z'))
                        || (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))
                        || (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('-');
        if (!ok)
            return false;
    }
    return true;
}

bool valid_name(const QString &host)
{
    if (host.size() > MAX_NAME_LENGTH)
        return false;
    // A dot at either end, or two in a row, leaves an empty label, so "host." is refused for its
    // last one.
    const QStringList labels = host.split(QLatin1Char('.'));
    for (const QString &label : labels) {
        if (!valid_label(label))
            return false;
    }
    return true;
}

bool parse_host(const QString &host, bool bracketed, QString *error)
{
    if (host.isEmpty())
        return fail(error, QStringLiteral("no host before the port"));
    if (bracketed) {
        // Zones (fe80::1%eth0) are left out: they name an interface of this machine only.
        QHostAddress address;
        if (host.contains(QLatin1Char('%')) || !address.setAddress(host)
            || address.protocol() != QAbstractSocket::IPv6Protocol)
            return fail(error, QStringLiteral("\"%1\" is not an IPv6 address").arg(host));
        return true;
    }
    if (host.contains(QLatin1Char(':')))
        return fail(error, QStringLiteral("an IPv6 address goes in brackets: [%1]").arg(host));
    bool numeric = true;
    for (const QChar c : host)
        numeric = numeric && (c == QLatin1Char('.') || (c >= QLatin1Char('0') && c <= QLatin1Char('9')));
    if (numeric) {
        if (!valid_ipv4(host))
            return fail(error, QStringLiteral("\"%1\" is not an IPv4 address").arg(host));
        return true;
    }
    if (!valid_name(host))
        return fail(error, QStringLiteral("\"%1\" is not a host name").arg(host));
    return true;
}

bool parse_port(const QString &text, quint16 *port, QString *error)
{
    if (text.isEmpty())
        return fail(error, QStringLiteral("no port after the host (HOST:PORT)"));
    // The length is tested before toInt(): five digits give at most 99999, which fits an int.
    // Leading zeros count as digits, so "00080" is port 80 but "000080" is refused.
    if (!all_digits(text) || text.size() > MAX_PORT_DIGITS || text.toInt() < 1 || text.toInt() > MAX_PORT)
        return fail(error, QStringLiteral("the port must be a number from 1 to 65535, not \"%1\"").arg(text));
    *port = static_cast<quint16>(text.toInt());
    return true;
}

} // namespace

bool PortUrl::is_url(const QString &text)
{
    return text.contains(SEPARATOR);
}

std::optional<PortUrl> PortUrl::parse(const QString &text, QString *error)
{
    PortUrl url;
    url.text = text;
    const int separator = text.indexOf(SEPARATOR);
    if (separator < 0) {
        fail(error, QStringLiteral("not a URL: tcp://HOST:PORT or rfc2217://HOST:PORT"));
        return std::nullopt;
    }
    const QString scheme = text.left(separator);
    if (scheme == TCP_SCHEME) {
        url.scheme = Scheme::Tcp;
    } else if (scheme == RFC2217_SCHEME) {
        url.scheme = Scheme::Rfc2217;
    } else {
        fail(error, QStringLiteral("unknown scheme \"%1\": use tcp:// or rfc2217://").arg(scheme));
        return std::nullopt;
    }

    // Exactly HOST:PORT: a path, a query or a user would be silently ignored otherwise.
    const QString authority = text.mid(separator + SEPARATOR.size());
    QString host;
    QString port;
    bool bracketed = false;
    if (authority.startsWith(QLatin1Char('['))) {
        const int close = authority.indexOf(QLatin1Char(']'));
        if (close < 0) {
            fail(error, QStringLiteral("no \"]\" after the IPv6 address"));
            return std::nullopt;
        }
        // With "[::1]:4000" `close` is 4, so the host is the 3 characters from 1, "::1", and
        // `rest` is ":4000".
        host = authority.mid(1, close - 1);
        bracketed = true;
        const QString rest = authority.mid(close + 1);
        if (!rest.startsWith(QLatin1Char(':'))) {
            fail(error, rest.isEmpty() ? QStringLiteral("no port after the host (HOST:PORT)")
                                       : QStringLiteral("unexpected \"%1\" after the host").arg(rest));
            return std::nullopt;
        }
        port = rest.mid(1);
    } else {
        // The last colon, so that an IPv6 address without brackets gets a fitting reason: "::1:80"
        // gives the host "::1", and parse_host() then asks for the brackets.
        const int colon = authority.lastIndexOf(QLatin1Char(':'));
        if (colon < 0) {
            fail(error, authority.isEmpty() ? QStringLiteral("no host before the port")
                                            : QStringLiteral("no port after the host (HOST:PORT)"));
            return std::nullopt;
        }
        host = authority.left(colon);
        port = authority.mid(colon + 1);
    }
    if (!parse_host(host, bracketed, error) || !parse_port(port, &url.port, error))
        return std::nullopt;
    url.host = host;
    return url;
}
