/*
 * Cuts the device's raw input into text commands, frames and junk. cut_requests() asks
 * complete_size() what stands at the front, removes that many bytes and repeats until the input is
 * empty or its front is incomplete. The unfinished rest stays in the caller's buffer for the next
 * read.
 */
#include "request.h"

#include "device_frames.h"

namespace {

constexpr char TEXT_START = '#';
constexpr char TEXT_END = ';';
constexpr char LINE_END = '\n';

namespace df = device_frames;

// The size of the request at the front of `input` and its kind; 0 when it is not complete yet.
int complete_size(const QByteArray &input, Request &request)
{
    if (input[0] == df::MAGIC1) {
        if (input.size() < 2)
            return 0;
        // A first magic byte without the second is no frame: it falls through to the junk run,
        // which takes at least this byte.
        if (input[1] == df::MAGIC2) {
            if (input.size() < df::HEADER_SIZE)
                return 0;
            const int length = df::le16(input, df::LENGTH_AT);
            if (input.size() < df::HEADER_SIZE + length)
                return 0;
            request.kind = Request::Frame;
            request.cmd = quint8(input[2]);
            request.payload = input.mid(df::HEADER_SIZE, length);
            // A wrong check byte does not stop the cut: the frame is taken whole by its length
            // field and only marked.
            request.check_ok =
                df::header_crc8(input.constData(), df::CHECKED_HEADER_SIZE) == quint8(input[df::CHECK_AT]);
            return df::HEADER_SIZE + length;
        }
    } else if (input[0] == TEXT_START) {
        const int end = int(input.indexOf(LINE_END));
        if (end < 0)
            return 0;
        request.kind = Request::Text;
        const QByteArray line = input.left(end);
        // For "#mode=MQTT;\n" end is 11 and close is 10, so the command is "mode=MQTT"; without a
        // ";" it is all that follows the "#".
        const int close = int(line.lastIndexOf(TEXT_END));
        request.command = QString::fromUtf8(close > 0 ? line.mid(1, close - 1) : line.mid(1));
        return end + 1;
    }
    // A run of junk ends where a frame or a command could begin.
    int used = 1;
    while (used < input.size() && input[used] != df::MAGIC1 && input[used] != TEXT_START)
        ++used;
    request.kind = Request::Garbage;
    return used;
}

} // namespace

QList<Request> cut_requests(QByteArray &input, bool flush_stale)
{
    QList<Request> requests;
    while (!input.isEmpty()) {
        Request request;
        int used = complete_size(input, request);
        if (used == 0) {
            if (!flush_stale)
                break;
            request = Request{};
            used = int(input.size());
        }
        request.raw = input.left(used);
        input.remove(0, used);
        requests.append(request);
    }
    return requests;
}
