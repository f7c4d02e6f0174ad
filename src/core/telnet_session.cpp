#include "telnet_session.h"

#include <libtelnet.h>

namespace {

// The COM-PORT-OPTION (RFC 2217); libtelnet has no name for it.
constexpr unsigned char TELOPT_COM_PORT = 44;
// Client-to-server commands of the option; the server's reply to each is the code plus 100.
constexpr unsigned char SET_BAUDRATE = 1;
constexpr unsigned char SET_DATASIZE = 2;
constexpr unsigned char SET_PARITY = 3;
constexpr unsigned char SET_STOPSIZE = 4;
constexpr unsigned char SET_CONTROL = 5;
constexpr unsigned char SERVER_REPLY_OFFSET = 100;
// A SET-BAUDRATE of this value asks for the current rate instead of setting one.
constexpr quint32 BAUDRATE_QUERY = 0;
// Values of those commands.
constexpr unsigned char PARITY_NONE = 1;
constexpr unsigned char STOPSIZE_1 = 1;
constexpr unsigned char CONTROL_NO_FLOW_CONTROL = 1; // outbound, and both ways
// The SET-CONTROL values that name the outbound flow control; the others (BREAK, DTR, RTS, inbound
// flow) answer questions this client does not ask.
constexpr unsigned char CONTROL_FLOW_FIRST = 1;
constexpr unsigned char CONTROL_FLOW_LAST = 3;

// What this client takes part in; libtelnet refuses every other option for us. Suppress-go-ahead
// is what ser2net offers besides, and what a byte stream wants.
const telnet_telopt_t TELOPTS[] = {
    {TELNET_TELOPT_BINARY, TELNET_WILL, TELNET_DO},
    {TELNET_TELOPT_SGA, TELNET_WILL, TELNET_DO},
    {TELOPT_COM_PORT, TELNET_WILL, TELNET_DONT},
    {-1, 0, 0},
};

QByteArray com_port_command(unsigned char command, const QByteArray &value)
{
    return QByteArray(1, char(command)) + value;
}

// Needs four bytes from `at` on; on_com_port_reply() checks the size first. The cast to quint8
// keeps a byte such as 0xC2 from being sign-extended over the bytes already shifted in.
quint32 big_endian32(const QByteArray &bytes, int at)
{
    quint32 value = 0;
    for (int i = 0; i < 4; ++i)
        value = (value << 8) | static_cast<quint8>(bytes.at(at + i));
    return value;
}

// Fills the bytes from the last to the first, lowest eight bits first: 115200 is 0x0001C200 and
// becomes 00 01 C2 00.
QByteArray big_endian32(quint32 value)
{
    QByteArray bytes(4, '\0');
    for (int i = 3; i >= 0; --i) {
        bytes[i] = char(value & 0xFF);
        value >>= 8;
    }
    return bytes;
}

// RFC 2217's values in the words a user knows them by; a value it does not define as its number.
QString parity_name(quint8 value)
{
    static const char *const NAMES[] = {"none", "odd", "even", "mark", "space"};
    return value >= 1 && value <= 5 ? QLatin1String(NAMES[value - 1]) : QString::number(value);
}

QString stop_bits_name(quint8 value)
{
    static const char *const NAMES[] = {"1", "2", "1.5"};
    return value >= 1 && value <= 3 ? QLatin1String(NAMES[value - 1]) : QString::number(value);
}

QString flow_control_name(quint8 value)
{
    static const char *const NAMES[] = {"none", "XON/XOFF", "hardware"};
    return value >= CONTROL_FLOW_FIRST && value <= CONTROL_FLOW_LAST ? QLatin1String(NAMES[value - 1])
                                                                     : QString::number(value);
}

} // namespace

// libtelnet keeps the pointer to this object for its callbacks, so the object has to stay at one
// address while telnet_ lives.
TelnetSession::TelnetSession() : telnet_(telnet_init(TELOPTS, &TelnetSession::on_event, 0, this)) {}

TelnetSession::~TelnetSession()
{
    if (telnet_)
        telnet_free(telnet_);
}

void TelnetSession::start()
{
    telnet_negotiate(telnet_, TELNET_WILL, TELNET_TELOPT_BINARY);
    telnet_negotiate(telnet_, TELNET_DO, TELNET_TELOPT_BINARY);
    telnet_negotiate(telnet_, TELNET_WILL, TELOPT_COM_PORT);
}

QByteArray TelnetSession::receive(const QByteArray &bytes)
{
    if (!bytes.isEmpty())
        telnet_recv(telnet_, bytes.constData(), static_cast<size_t>(bytes.size()));
    // Sent here rather than inside the event: libtelnet is then done with the server's bytes.
    if (settings_due_ && !settings_sent_)
        send_com_port_settings();
    // Swapping leaves data_ empty, so the next call returns just what arrives after this one.
    QByteArray data;
    data.swap(data_);
    return data;
}

void TelnetSession::send(const QByteArray &data)
{
    if (!data.isEmpty())
        telnet_send(telnet_, data.constData(), static_cast<size_t>(data.size()));
}

QByteArray TelnetSession::take_output()
{
    QByteArray output;
    output.swap(output_);
    return output;
}

bool TelnetSession::ready() const
{
    // An optional tests true once it holds a value, even 0, so this says that the replies came,
    // not that they match what was asked; confirmed() has the values.
    return binary_to_server() && binary_from_server() && confirmed_.baud_rate && confirmed_.data_size
           && confirmed_.parity && confirmed_.stop_size;
}

void TelnetSession::on_event(telnet_t *, telnet_event_t *event, void *self)
{
    static_cast<TelnetSession *>(self)->handle(*event);
}

void TelnetSession::handle(const telnet_event_t &event)
{
    switch (event.type) {
    case TELNET_EV_DATA:
        data_.append(event.data.buffer, static_cast<qsizetype>(event.data.size));
        break;
    case TELNET_EV_SEND:
        output_.append(event.data.buffer, static_cast<qsizetype>(event.data.size));
        break;
    // DO and DONT concern this client's side of an option, WILL and WONT the server's; the first
    // flag passed on tells them apart.
    case TELNET_EV_DO:
        on_option(event.neg.telopt, true, true);
        break;
    case TELNET_EV_DONT:
        on_option(event.neg.telopt, true, false);
        break;
    case TELNET_EV_WILL:
        on_option(event.neg.telopt, false, true);
        break;
    case TELNET_EV_WONT:
        on_option(event.neg.telopt, false, false);
        break;
    case TELNET_EV_SUBNEGOTIATION:
        if (event.sub.telopt == TELOPT_COM_PORT)
            on_com_port_reply(QByteArray(event.sub.buffer, static_cast<qsizetype>(event.sub.size)));
        break;
    case TELNET_EV_ERROR:
        error_ = QString::fromUtf8(event.error.msg);
        break;
    default:
        // Other commands (NOP, go-ahead, data mark, ...) carry nothing for the device's stream.
        break;
    }
}

// Suppress-go-ahead changes arrive here too and pass without effect, since no state depends on
// them.
void TelnetSession::on_option(unsigned char telopt, bool ours, bool enabled)
{
    if (telopt == TELNET_TELOPT_BINARY) {
        (ours ? binary_to_server_ : binary_from_server_) = enabled;
    } else if (telopt == TELOPT_COM_PORT && ours) {
        com_port_ = enabled;
        // A DONT that arrives before the settings went out cancels them.
        settings_due_ = enabled;
    }
}

void TelnetSession::send_com_port_settings()
{
    // Not reset anywhere, so a server that agrees to the option again does not get the settings
    // twice.
    settings_sent_ = true;
    const QByteArray commands[] = {
        com_port_command(SET_BAUDRATE, big_endian32(BAUD_RATE)),
        com_port_command(SET_DATASIZE, QByteArray(1, char(DATA_BITS))),
        com_port_command(SET_PARITY, QByteArray(1, char(PARITY_NONE))),
        com_port_command(SET_STOPSIZE, QByteArray(1, char(STOPSIZE_1))),
        com_port_command(SET_CONTROL, QByteArray(1, char(CONTROL_NO_FLOW_CONTROL))),
    };
    for (const QByteArray &command : commands)
        telnet_subnegotiation(telnet_, TELOPT_COM_PORT, command.constData(), static_cast<size_t>(command.size()));
}

void TelnetSession::ask_baud_rate()
{
    // Goes out as 01 00 00 00 00. The reply to the first SET-BAUDRATE counts in baud_replies_ as
    // well, so a caller has to compare with the count from before this call.
    const QByteArray command = com_port_command(SET_BAUDRATE, big_endian32(BAUDRATE_QUERY));
    telnet_subnegotiation(telnet_, TELOPT_COM_PORT, command.constData(), static_cast<size_t>(command.size()));
}

void TelnetSession::on_com_port_reply(const QByteArray &sub)
{
    if (sub.isEmpty())
        return;
    const auto command = static_cast<quint8>(sub.at(0));
    const QByteArray value = sub.mid(1);
    // Notifications (line and modem state) and anything unknown are left alone. A reply to the
    // baud rate query is the rate in force, so it is held to the one asked for as well.
    switch (command) {
    case SERVER_REPLY_OFFSET + SET_BAUDRATE:
        if (value.size() == 4) {
            confirmed_.baud_rate = big_endian32(value, 0);
            ++baud_replies_;
            compare("baud rate", QString::number(*confirmed_.baud_rate), QString::number(BAUD_RATE));
        }
        break;
    case SERVER_REPLY_OFFSET + SET_DATASIZE:
        if (value.size() == 1) {
            confirmed_.data_size = static_cast<quint8>(value.at(0));
            compare("data bits", QString::number(*confirmed_.data_size), QString::number(DATA_BITS));
        }
        break;
    case SERVER_REPLY_OFFSET + SET_PARITY:
        if (value.size() == 1) {
            confirmed_.parity = static_cast<quint8>(value.at(0));
            compare("parity", parity_name(*confirmed_.parity), parity_name(PARITY_NONE));
        }
        break;
    case SERVER_REPLY_OFFSET + SET_STOPSIZE:
        if (value.size() == 1) {
            confirmed_.stop_size = static_cast<quint8>(value.at(0));
            compare("stop bits", stop_bits_name(*confirmed_.stop_size), stop_bits_name(STOPSIZE_1));
        }
        break;
    case SERVER_REPLY_OFFSET + SET_CONTROL:
        if (value.size() == 1) {
            confirmed_.control = static_cast<quint8>(value.at(0));
            if (*confirmed_.control >= CONTROL_FLOW_FIRST && *confirmed_.control <= CONTROL_FLOW_LAST)
                compare("flow control", flow_control_name(*confirmed_.control),
                        flow_control_name(CONTROL_NO_FLOW_CONTROL));
        }
        break;
    default:
        break;
    }
}

void TelnetSession::compare(const char *setting, const QString &confirmed, const QString &asked)
{
    if (confirmed != asked && mismatch_.isEmpty())
        mismatch_ = QStringLiteral("ser2net set the %1 to %2, not %3").arg(QLatin1String(setting), confirmed, asked);
}
