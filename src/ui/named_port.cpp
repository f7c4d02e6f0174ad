#include "named_port.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <sys/stat.h>

#include "port_tooltip.h"
#include "port_url.h"
#include "terminal_text.h"

namespace {

// The context of these texts in the translations; a class, so that lupdate finds them.
class NamedPortTexts
{
    Q_DECLARE_TR_FUNCTIONS(NamedPortTexts)
};

bool fail(QString *error, const QString &reason)
{
    if (error)
        *error = reason;
    return false;
}

// A path that names a device node, through its links: what a serial port is on this system.
bool names_device(const QString &path, QString *error)
{
    struct stat info
    {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0) {
        //: %1 is the path the user typed in "Other port…"
        return fail(error, NamedPortTexts::tr("%1: no such device").arg(terminal_text::printable(path)));
    }
    if (!S_ISCHR(info.st_mode)) {
        //: %1 is the path the user typed in "Other port…"; a serial port is a character device
        return fail(error, NamedPortTexts::tr("%1 is not a serial device").arg(terminal_text::printable(path)));
    }
    return true;
}

} // namespace

namespace named_port {

std::optional<NamedPort> parse(const QString &typed, QString *error)
{
    const QString text = typed.trimmed();
    if (text.isEmpty())
        return std::nullopt;
    if (PortUrl::is_url(text)) {
        QString reason;
        const std::optional<PortUrl> url = PortUrl::parse(text, &reason);
        if (!url) {
            // As zelvo-cli says it: the URL, then what is wrong with it.
            fail(error, QStringLiteral("%1: %2").arg(terminal_text::printable(text), reason));
            return std::nullopt;
        }
        //: Tool tip of a port the user named as tcp://HOST:PORT
        const QString raw = NamedPortTexts::tr("ser2net, raw TCP");
        //: Tool tip of a port the user named as rfc2217://HOST:PORT
        const QString rfc2217 = NamedPortTexts::tr("ser2net, RFC 2217");
        return NamedPort{text, url->scheme == PortUrl::Scheme::Tcp ? raw : rfc2217};
    }
    // A bare name is a device under /dev, as the link opens it.
    const QString path = text.startsWith(QLatin1Char('/')) ? text : QStringLiteral("/dev/") + text;
    if (!names_device(path, error))
        return std::nullopt;
    const QFileInfo info(path);
    if (info.isSymLink()) {
        //: Tool tip of a port the user named by a link (a /dev/serial/by-id/… name); %1 is the device it leads to
        return NamedPort{text,
                         NamedPortTexts::tr("Link to %1").arg(terminal_text::printable(info.canonicalFilePath()))};
    }
    PortInfo plain;
    plain.name = text;
    return NamedPort{text, port_tooltip(plain)};
}

} // namespace named_port
