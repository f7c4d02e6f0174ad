#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>
#include <optional>

struct telnet_t;
union telnet_event_t;

// The client side of a telnet connection with COM port control (RFC 2217), free of any socket:
// bytes from the server go in, the device's data and the bytes owed to the server come out.
// libtelnet does the telnet layer (escaping, commands, option negotiation after RFC 1143); it
// passes the COM-PORT-OPTION's subnegotiations through untouched, and this class reads and
// writes those.
//
// The session asks for binary mode both ways (the update protocol's frames hold every byte value,
// CR and 0xFF included) and for the COM-PORT option; once the server agrees to that, it sets
// 115200 baud, 8 data bits, no parity, 1 stop bit and no flow control. The server confirms each
// setting with its value; the confirmations of the flow control and the modem lines are not
// waited for, since ser2net on a pseudo-terminal (and some adapters) never sends them. Every
// confirmation that comes is compared with what was asked: a server that set the line otherwise
// ends the session with mismatch().
class TelnetSession
{
public:
    // The settings asked for.
    static constexpr quint32 BAUD_RATE = 115200;
    static constexpr quint8 DATA_BITS = 8;

    // What the server has confirmed so far, each in its own terms (RFC 2217's values).
    struct Confirmed
    {
        std::optional<quint32> baud_rate;
        std::optional<quint8> data_size;
        std::optional<quint8> parity;
        std::optional<quint8> stop_size;
        std::optional<quint8> control;
    };

    TelnetSession();
    ~TelnetSession();
    TelnetSession(const TelnetSession &) = delete;
    TelnetSession &operator=(const TelnetSession &) = delete;

    // Opens the negotiation: offers and asks for binary mode, offers the COM-PORT option.
    void start();
    // Bytes from the server; returns the data among them, with IAC IAC as one 0xFF and every other
    // telnet command taken out. Answers it owes the server wait in take_output().
    QByteArray receive(const QByteArray &bytes);
    // Data for the device, with every 0xFF doubled; it waits in take_output().
    void send(const QByteArray &data);
    // Everything to be written to the server now, in order.
    QByteArray take_output();

    // Asks the server for its baud rate (RFC 2217's value 0); its reply counts in baud_replies().
    // The server answers once it has read everything sent before, so a caller can tell that the
    // data it sent has been taken in.
    void ask_baud_rate();
    int baud_replies() const { return baud_replies_; }

    // Both directions binary and baud rate, data size, parity and stop size confirmed. A server
    // that refuses an option gets no further for it; libtelnet does not report a refusal of what
    // the client asked for, so a caller waits for this with a time limit.
    bool ready() const;
    bool binary_to_server() const { return binary_to_server_; }
    bool binary_from_server() const { return binary_from_server_; }
    bool com_port() const { return com_port_; }
    const Confirmed &confirmed() const { return confirmed_; }
    // libtelnet's text for a protocol error that ended the session, or empty.
    QString error() const { return error_; }
    // The first confirmation that differs from what was asked, named with both values ("ser2net
    // set the baud rate to 9600, not 115200"), or empty. The line is then not the device's.
    QString mismatch() const { return mismatch_; }

private:
    static void on_event(telnet_t *telnet, telnet_event_t *event, void *self);
    void handle(const telnet_event_t &event);
    void on_option(unsigned char telopt, bool ours, bool enabled);
    void on_com_port_reply(const QByteArray &sub);
    void send_com_port_settings();
    void compare(const char *setting, const QString &confirmed, const QString &asked);

    telnet_t *telnet_ = nullptr;
    QByteArray output_;
    QByteArray data_;
    bool binary_to_server_ = false;
    bool binary_from_server_ = false;
    bool com_port_ = false;
    bool settings_due_ = false;
    bool settings_sent_ = false;
    int baud_replies_ = 0;
    Confirmed confirmed_;
    QString error_;
    QString mismatch_;
};
