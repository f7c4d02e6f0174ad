#pragma once

#include <QString>
#include <QtGlobal>
#include <optional>

// A port on another machine, as the user writes it: tcp://HOST:PORT (raw bytes, the serial
// settings are the server's) or rfc2217://HOST:PORT (telnet with COM port control, the client
// sets them). HOST is a name, an IPv4 address or an IPv6 address in brackets.
class PortUrl
{
public:
    enum class Scheme { Tcp, Rfc2217 };

    // Whether `text` is meant as a URL rather than a serial port name: no device name holds
    // "://". Such a text either parses or is an error; it is never opened as a serial port.
    static bool is_url(const QString &text);
    // The URL, or none with the reason in `error` (when given).
    static std::optional<PortUrl> parse(const QString &text, QString *error = nullptr);

    Scheme scheme = Scheme::Tcp;
    // As written, without the brackets of an IPv6 address.
    QString host;
    quint16 port = 0;
    // The URL as the user wrote it: what the program shows and tells URLs apart by.
    QString text;
};
