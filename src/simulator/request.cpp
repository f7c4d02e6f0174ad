#include "request.h"

#include "device_frames.h"

namespace {

constexpr char TEXT_START = '#';
constexpr char TEXT_END = ';';
constexpr char LINE_END = '\n';

namespace df = device_frames;

// A view as a QByteArray without a copy, for the length of the handler's call.
QByteArray view_of(QByteArrayView bytes)
{
    return QByteArray::fromRawData(bytes.data(), bytes.size());
}

bool is_ascii(QByteArrayView bytes)
{
    for (const char byte : bytes)
        if (static_cast<unsigned char>(byte) >= 0x80)
            return false;
    return true;
}

// The command's text into `command`, reusing its storage when the text is ASCII (Latin-1 and
// UTF-8 agree there).
void set_command(QString &command, QByteArrayView text)
{
    if (!is_ascii(text)) {
        command = QString::fromUtf8(text);
        return;
    }
    command.resize(0);
    command.append(QLatin1String(text.data(), text.size()));
}

// The size of the request at the front of `input` and its kind; 0 when it is not complete yet.
qsizetype complete_size(QByteArrayView input, Request &request)
{
    if (input[0] == df::MAGIC1) {
        if (input.size() < 2)
            return 0;
        if (input[1] == df::MAGIC2) {
            if (input.size() < df::HEADER_SIZE)
                return 0;
            const int length = quint8(input[df::LENGTH_AT]) | quint8(input[df::LENGTH_AT + 1]) << 8;
            if (input.size() < df::HEADER_SIZE + length)
                return 0;
            request.kind = Request::Frame;
            request.cmd = quint8(input[2]);
            request.payload = view_of(input.sliced(df::HEADER_SIZE, length));
            request.check_ok = df::header_crc8(input.data(), df::CHECKED_HEADER_SIZE) == quint8(input[df::CHECK_AT]);
            return df::HEADER_SIZE + length;
        }
    } else if (input[0] == TEXT_START) {
        const qsizetype end = input.indexOf(LINE_END);
        if (end < 0)
            return 0;
        request.kind = Request::Text;
        const QByteArrayView line = input.first(end);
        const qsizetype close = line.lastIndexOf(TEXT_END);
        set_command(request.command, close > 0 ? line.sliced(1, close - 1) : line.sliced(1));
        return end + 1;
    }
    // A run of junk ends where a frame or a command could begin.
    qsizetype used = 1;
    while (used < input.size() && input[used] != df::MAGIC1 && input[used] != TEXT_START)
        ++used;
    request.kind = Request::Garbage;
    return used;
}

} // namespace

Request Request::kept() const
{
    Request copy = *this;
    copy.raw = QByteArray(raw.constData(), raw.size());
    copy.payload = QByteArray(payload.constData(), payload.size());
    return copy;
}

qsizetype read_request(QByteArrayView input, bool flush_stale, Request &request)
{
    if (input.isEmpty())
        return 0;
    request.kind = Request::Garbage;
    request.cmd = 0;
    request.payload = QByteArray();
    request.check_ok = false;
    qsizetype used = complete_size(input, request);
    if (used == 0) {
        if (!flush_stale)
            return 0;
        request.kind = Request::Garbage;
        request.payload = QByteArray();
        used = input.size();
    }
    if (request.kind != Request::Text)
        request.command.resize(0);
    request.raw = view_of(input.first(used));
    return used;
}

QList<Request> cut_requests(QByteArray &input, bool flush_stale)
{
    QList<Request> requests;
    qsizetype taken = 0;
    Request request;
    while (taken < input.size()) {
        const qsizetype used = read_request(QByteArrayView(input).sliced(taken), flush_stale, request);
        if (used == 0)
            break;
        requests.append(request.kept());
        taken += used;
    }
    input.remove(0, taken);
    return requests;
}
