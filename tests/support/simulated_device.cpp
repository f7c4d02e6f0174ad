/*
 * Plays a serial device over a pseudo-terminal, so that tests can talk to it as a host would. One
 * thread runs Impl::run: it reads the master side, split_input cuts the bytes into requests, and
 * handle records each one and takes its answer from the script, the hook or the built-in model.
 * The answer's steps wait in outputs until release_due moves them to the line. The public methods
 * share Impl with that thread under one mutex, which the thread releases while it polls. start()
 * must succeed before there is a port path to open.
 */
#include "simulated_device.h"

#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// The casts keep comparisons between chars: where char is signed, a byte of 0xA5 in a QByteArray
// reads as -91 and would not equal the int 0xA5.
constexpr char FRAME_MAGIC1 = char(0xA5);
constexpr char FRAME_MAGIC2 = char(0x5A);
// Two magic bytes, the code, the payload length in two bytes, low byte first, and the check byte.
constexpr int FRAME_HEADER_SIZE = 6;
// The check byte covers the magic bytes, the code and the length.
constexpr int CHECKED_HEADER_SIZE = 5;
constexpr quint8 CRC8_POLY = 0x07;
constexpr char TEXT_START = '#';
constexpr char TEXT_END = ';';
constexpr char LINE_END = '\n';
constexpr const char *ANSWER_END = "\r\n";

// Update-protocol codes, as the device's own firmware defines them.
constexpr quint8 CMD_INIT = 0x01;
constexpr quint8 CMD_CHUNK = 0x02;
constexpr quint8 CMD_VERIFY = 0x03;
constexpr quint8 CMD_APPLY = 0x04;
constexpr quint8 RESP_OK = 0x80;
constexpr quint8 RESP_ERROR = 0x81;
constexpr quint8 RESP_PROGRESS = 0x82;
// The image size and its CRC-32, four bytes each.
constexpr int INIT_PAYLOAD_SIZE = 8;
// The offset in four bytes and the data length in two, ahead of the chunk's data.
constexpr int CHUNK_PREFIX_SIZE = 6;

// A partial request that sees no further byte for this long is dropped as junk, so a host that
// sends half a frame cannot wedge the device.
constexpr int STALE_INPUT_MS = 1000;
constexpr int READ_BLOCK = 4096;
// How often held output checks whether the host has opened the port.
constexpr int HOST_RECHECK_MS = 10;
constexpr int DEFAULT_DIAG_MS = 300;
// begin_reboot tests for a value below zero, so other negative values mean the same.
constexpr int SILENT_FOREVER = -1;
constexpr const char *PASSWORD_MASK = "****";

// Gives the config dump its order, which the QMap would sort by key, and limits the names a host
// may read or write.
const QStringList SETTING_KEYS = {"mode", "transport", "dhcp",        "ip",        "gateway",  "netmask",
                                  "port", "broker",    "mqtt_client", "mqtt_user", "mqtt_pass"};

QMap<QString, QString> default_settings()
{
    return {{"mode", "MOAS"},
            {"transport", "USB"},
            {"dhcp", "on"},
            {"ip", "192.168.1.100"},
            {"gateway", "192.168.1.1"},
            {"netmask", "255.255.255.0"},
            {"port", "28050"},
            {"broker", "192.168.1.50:1883"},
            {"mqtt_client", "antenna_box"},
            {"mqtt_user", "user"},
            {"mqtt_pass", "secret"}};
}

// CRC-8/SMBUS over the header, kept separate from the host's code on purpose.
quint8 header_crc8(const char *data, int size)
{
    quint8 crc = 0;
    for (int i = 0; i < size; ++i) {
        crc ^= quint8(data[i]);
        // The top bit is tested before the shift drops it, and the cast cuts the result back to
        // eight bits. A single byte 0x01 moves up to 0x80 in seven rounds and ends as 0x07 in the
        // eighth.
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 0x80) ? quint8((crc << 1) ^ CRC8_POLY) : quint8(crc << 1);
    }
    return crc;
}

quint32 image_crc32(const QByteArray &image)
{
    // With a null buffer zlib returns its starting value, which the next call carries through the
    // image.
    uLong crc = crc32(0L, Z_NULL, 0);
    return quint32(crc32(crc, reinterpret_cast<const Bytef *>(image.constData()), uInt(image.size())));
}

// Low byte first: 10 02 00 00 (hex) gives 0x210, or 528. Each byte passes through quint8, as a
// signed char of 0x80 or more would fill the higher bits with ones. The caller makes sure that
// four bytes exist from `at` on.
quint32 le32(const QByteArray &data, int at)
{
    return quint32(quint8(data[at])) | quint32(quint8(data[at + 1])) << 8 | quint32(quint8(data[at + 2])) << 16
           | quint32(quint8(data[at + 3])) << 24;
}

quint16 le16(const QByteArray &data, int at)
{
    return quint16(quint8(data[at]) | quint8(data[at + 1]) << 8);
}

QByteArray text_answer(const QString &text)
{
    return text.toUtf8() + ANSWER_END;
}

// One reply step with its delay turned into a fixed time. A step that hangs up closes the line,
// and its bytes are not sent.
struct Output
{
    Clock::time_point due;
    quint64 order = 0; // keeps steps due at the same moment in the order they were queued
    QByteArray bytes;
    bool hang_up = false;
};

} // namespace

namespace reply {

Reply bytes(const QByteArray &data, int delay_ms)
{
    return {ReplyStep{delay_ms, data, false}};
}

// A reply without steps: nothing is queued for the request, which is recorded all the same.
Reply silence()
{
    return {};
}

Reply hang_up(int delay_ms)
{
    return {ReplyStep{delay_ms, {}, true}};
}

// Splits the data into nearly equal pieces, the longer ones first: 10 bytes in 4 pieces give 3, 3,
// 2 and 2. Each gap counts from the piece before, so with a gap of 20 they are due at 0, 20, 40
// and 60 ms.
Reply bursts(const QByteArray &data, int pieces, int gap_ms)
{
    Reply steps;
    // At least one piece, so the divisions below never see zero; empty data becomes a single empty
    // step.
    pieces = std::max(1, std::min(pieces, int(data.size())));
    const int base = int(data.size()) / pieces;
    const int extra = int(data.size()) % pieces;
    int at = 0;
    for (int i = 0; i < pieces; ++i) {
        const int n = base + (i < extra ? 1 : 0);
        steps.append(ReplyStep{i == 0 ? 0 : gap_ms, data.mid(at, n), false});
        at += n;
    }
    return steps;
}

Reply flood(int size)
{
    // Only bytes 0x80..0xFF in a rising run: no valid UTF-8 sequence, and the run starts at 0x80,
    // never at a frame's first magic byte.
    constexpr int JUNK_FIRST = 0x80;
    // After 128 bytes the run starts over: byte 127 is 0xFF and byte 128 is 0x80 again. 0xA5
    // occurs inside it but is never followed by 0x5A, so the junk holds no complete magic pair.
    constexpr int JUNK_SPAN = 0x80;
    QByteArray junk(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        junk[i] = char(JUNK_FIRST + i % JUNK_SPAN);
    return bytes(junk);
}

// The length field has 16 bits, so the payload may be at most 65535 bytes. A bad check byte is the
// complement of the right one and so can never match it.
QByteArray frame(quint8 cmd, const QByteArray &payload, bool good_check)
{
    QByteArray out;
    out.reserve(FRAME_HEADER_SIZE + payload.size());
    out.append(FRAME_MAGIC1);
    out.append(FRAME_MAGIC2);
    out.append(char(cmd));
    out.append(char(payload.size() & 0xFF));
    out.append(char((payload.size() >> 8) & 0xFF));
    // Taken at the moment when `out` holds just the five bytes that the check covers.
    const quint8 check = header_crc8(out.constData(), CHECKED_HEADER_SIZE);
    out.append(char(good_check ? check : quint8(~check)));
    out.append(payload);
    return out;
}

} // namespace reply

struct SimulatedDevice::Impl
{
    // Recursive, because handle() calls the hook with the lock held, and the hook may call public
    // methods that lock again. A hook must not wait for requests or a hang-up, though: the device
    // thread it runs on is the one that would bring them about.
    mutable std::recursive_mutex mutex;
    // Notified after each handled request and on a hang-up. The _any form is what can wait on a
    // recursive mutex.
    mutable std::condition_variable_any arrived;

    int master = -1;
    int slave = -1;
    // A pipe whose second end poke() writes to, to get the thread out of poll().
    int wake[2] = {-1, -1};
    QString path;
    std::thread thread;
    bool stopping = false;
    // Never goes back to false; from then on, outputs that fall due are dropped.
    bool hung_up = false;

    // Model state.
    QString device_type = "StationZelvo";
    QString version = "1.2.3";
    QMap<QString, QString> settings = default_settings();
    // What the save command stored. A reboot copies it over the live settings, so unsaved changes
    // are lost.
    QMap<QString, QString> saved = default_settings();
    bool dump_masked = true;
    int diag_ms = DEFAULT_DIAG_MS;
    int answer_delay_ms = 0;
    int reboot_silence_ms = SILENT_FOREVER;
    // Mutes the model only: requests are still recorded, and the script and the hook still answer.
    bool silent = false;
    bool silent_forever = false;
    Clock::time_point silent_until;

    // Firmware receiver.
    bool fw_started = false;
    quint32 fw_size = 0;
    quint32 fw_crc = 0;
    // Reaches to the end of the furthest chunk received. INIT empties it; a reboot does not, so a
    // test can still read it after APPLY.
    QByteArray fw_image;
    bool fw_verified = false;
    bool fw_applied = false;

    Hook hook;
    // Each entry answers one request. An empty entry is a deliberate silence and does not pass the
    // request on to the hook or the model.
    QList<Reply> script_queue;
    bool model_enabled = true;

    QList<Request> requests;
    QByteArray input;
    Clock::time_point last_input;

    std::vector<Output> outputs;
    quint64 output_order = 0;
    // Bytes that are due but that the line has not taken yet.
    QByteArray pending_write;

    // The pipe does not block. If it is full, a wake-up is already waiting in it, so the result of
    // the write can be ignored. Before start() there is no pipe and nothing happens.
    void poke()
    {
        if (wake[1] >= 0) {
            const char c = 1;
            [[maybe_unused]] ssize_t n = ::write(wake[1], &c, 1);
        }
    }

    // Delays add up along the reply: steps of 0, 300 and 50 ms are due 0, 300 and 350 ms after
    // `from`. A negative delay counts as 0, so no step is due before the one ahead of it.
    void queue(const Reply &steps, Clock::time_point from)
    {
        Clock::time_point at = from;
        for (const ReplyStep &step : steps) {
            at += std::chrono::milliseconds(std::max(0, step.delay_ms));
            outputs.push_back(Output{at, output_order++, step.bytes, step.hang_up});
        }
    }

    // A reboot's silence ends with the settings the device finds in flash.
    void settle_reboot(Clock::time_point now)
    {
        // No timer ends the silence; the next request to the model or call of config() does it
        // here. The host must then begin an update again with INIT.
        if (silent && !silent_forever && now >= silent_until) {
            silent = false;
            settings = saved;
            fw_started = false;
            fw_verified = false;
        }
    }

    // The reply to the reboot command still goes out, because model_answer checks the silence
    // before it makes an answer, not after.
    void begin_reboot(Clock::time_point now)
    {
        silent = true;
        silent_forever = reboot_silence_ms < 0;
        silent_until = now + std::chrono::milliseconds(std::max(0, reboot_silence_ms));
    }

    // Unmasked, the password is in base64, the form in which answer_text accepts it, so a ';' in
    // it cannot end the field early.
    QString password_for_dump() const
    {
        return dump_masked ? QString(PASSWORD_MASK)
                           : QString::fromLatin1(settings.value("mqtt_pass").toUtf8().toBase64());
    }

    QString setting_value(const QString &key) const
    {
        return key == "mqtt_pass" ? password_for_dump() : settings.value(key);
    }

    QString dump() const
    {
        QString text = QString("version=%1;device=%2;").arg(version, device_type);
        for (const QString &key : SETTING_KEYS)
            text += key + "=" + setting_value(key) + ";";
        return text + "config_end;";
    }

    // Checks just the keys with a fixed choice of values; an address or a port is taken as it
    // comes.
    static bool valid_setting(const QString &key, const QString &value)
    {
        if (key == "mode")
            return value == "MOAS" || value == "MQTT";
        if (key == "transport")
            return value == "USB" || value == "TCP";
        if (key == "dhcp")
            return value == "on" || value == "off";
        return true;
    }

    // Tries the fixed commands first, then queries ending in '?', then key=value. Assignments
    // change the live settings, and `save` makes them outlast a reboot. An unknown name or a
    // refused value answers "error;" and changes nothing.
    Reply answer_text(const QString &command, Clock::time_point now)
    {
        const auto say = [](const QString &text, int delay_ms = 0) {
            return reply::bytes(text_answer(text), delay_ms);
        };
        if (command == "device?")
            return say("device=" + device_type + ";");
        if (command == "version?")
            return say("version=" + version + ";");
        if (command == "ping?")
            return say("pong;");
        if (command == "config?")
            return say(dump());
        if (command == "save") {
            saved = settings;
            return say("saved;");
        }
        if (command == "reset") {
            settings = default_settings();
            return say("reset;");
        }
        if (command == "reboot") {
            begin_reboot(now);
            return say("rebooting;");
        }
        if (command.endsWith('?')) {
            const QString key = command.chopped(1);
            if (SETTING_KEYS.contains(key))
                return say(key + "=" + setting_value(key) + ";");
            return say("error;");
        }
        // Splits at the first '=', so the value may contain more of them, as padded base64 does:
        // "mqtt_pass=YWI=" has the value "YWI=".
        const int eq = command.indexOf('=');
        if (eq < 0)
            return say("error;");
        const QString key = command.left(eq);
        const QString value = command.mid(eq + 1);
        if (key == "diag") {
            if (value != "walk" && value != "step")
                return say("error;");
            // Both steps are queued now, the second due diag_ms after the first, so the thread
            // goes on taking requests while the test seems to run.
            Reply steps = say("running;");
            steps.append(say("ok;", diag_ms));
            return steps;
        }
        if (!SETTING_KEYS.contains(key) || !valid_setting(key, value))
            return say("error;");
        if (key == "mqtt_pass") {
            // Malformed base64 is refused as a whole instead of being decoded in part, and the old
            // password stays.
            const auto decoded =
                QByteArray::fromBase64Encoding(value.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
            if (!decoded)
                return say("error;");
            settings[key] = QString::fromUtf8(*decoded);
        } else {
            settings[key] = value;
        }
        return say("ok;");
    }

    // Follows an update through INIT, CHUNK, VERIFY and APPLY, each allowed by the state the
    // earlier ones left. A frame with a wrong check byte is refused before it can touch that
    // state.
    Reply answer_frame(const Request &request, Clock::time_point now)
    {
        const auto respond = [](quint8 code, const QByteArray &payload = {}) {
            return reply::bytes(reply::frame(code, payload));
        };
        if (!request.check_ok)
            return respond(RESP_ERROR);
        const QByteArray &p = request.payload;
        switch (request.cmd) {
        case CMD_INIT:
            if (p.size() != INIT_PAYLOAD_SIZE)
                return respond(RESP_ERROR);
            fw_started = true;
            fw_size = le32(p, 0);
            fw_crc = le32(p, 4);
            fw_image.clear(); // the erase
            fw_verified = false;
            return respond(RESP_OK);
        case CMD_CHUNK: {
            if (!fw_started || p.size() < CHUNK_PREFIX_SIZE)
                return respond(RESP_ERROR);
            const quint32 offset = le32(p, 0);
            const quint16 n = le16(p, 4);
            // The stated length must match the frame, and the chunk must end within the announced
            // size. The sum needs 64 bits: in 32, offset 0xFFFFFFFF plus 16 would wrap to 15 and
            // pass.
            if (p.size() != CHUNK_PREFIX_SIZE + n || quint64(offset) + n > fw_size)
                return respond(RESP_ERROR);
            // The image only grows here, so a chunk that is sent again overwrites its place
            // without cutting off what follows.
            if (quint64(fw_image.size()) < quint64(offset) + n)
                fw_image.resize(int(offset + n));
            std::copy(p.constBegin() + CHUNK_PREFIX_SIZE, p.constEnd(), fw_image.begin() + offset);
            // New data cancels an earlier VERIFY, so APPLY needs a fresh one.
            fw_verified = false;
            // Follows the furthest byte written: 512 of 2048 gives 25. An announced size of 0
            // counts as complete, which also avoids a division by zero.
            const quint64 percent = fw_size == 0 ? 100 : quint64(fw_image.size()) * 100 / fw_size;
            return respond(RESP_PROGRESS, QByteArray(1, char(quint8(percent))));
        }
        case CMD_VERIFY:
            fw_verified = fw_started && quint32(fw_image.size()) == fw_size && image_crc32(fw_image) == fw_crc;
            return respond(fw_verified ? RESP_OK : RESP_ERROR);
        case CMD_APPLY:
            if (!fw_verified)
                return respond(RESP_ERROR);
            fw_applied = true;
            // An accepted APPLY gets no answer: all the host notices is the silence of the reboot.
            begin_reboot(now);
            return reply::silence();
        default:
            return respond(RESP_ERROR);
        }
    }

    // A reboot whose time is up is settled first, so the request that finds the device awake is
    // already answered from the saved settings.
    Reply model_answer(const Request &request, Clock::time_point now)
    {
        settle_reboot(now);
        if (silent)
            return reply::silence();
        switch (request.kind) {
        case Request::Text:
            return answer_text(request.command, now);
        case Request::Frame:
            return answer_frame(request, now);
        case Request::Garbage:
            break;
        }
        return reply::silence();
    }

    // The script comes before the hook, and the hook before the model, which gets the request if
    // the hook returns no value. A request answered by the script or the hook leaves the model's
    // state as it was.
    void handle(const Request &request, Clock::time_point now)
    {
        // Counts from the last clear_requests(), after which it starts at 0 again.
        const int index = int(requests.size());
        requests.append(request);
        Reply answer;
        if (!script_queue.isEmpty()) {
            answer = script_queue.takeFirst();
        } else if (std::optional<Reply> hooked = hook ? hook(request, index) : std::nullopt) {
            answer = *hooked;
        } else if (model_enabled) {
            answer = model_answer(request, now);
        }
        // Moving the first step moves the whole answer, since later delays count from the step
        // before.
        if (!answer.isEmpty())
            answer.first().delay_ms += answer_delay_ms;
        queue(answer, now);
        arrived.notify_all();
    }

    // Cuts the input into requests; returns when only an incomplete one is left.
    void split_input(Clock::time_point now, bool flush_stale)
    {
        while (!input.isEmpty()) {
            Request request;
            int used = 0;
            if (input[0] == FRAME_MAGIC1) {
                // A lone first magic byte, or a magic pair with a short header, cannot be judged
                // yet and waits for more input. Once stale, all of it becomes one garbage request.
                if (input.size() < 2 || (input[1] == FRAME_MAGIC2 && input.size() < FRAME_HEADER_SIZE)) {
                    if (!flush_stale)
                        return;
                    used = int(input.size());
                    request.kind = Request::Garbage;
                } else if (input[1] == FRAME_MAGIC2) {
                    // Counts the payload alone: a length of 16 makes a frame of 22 bytes.
                    const int length = le16(input, 3);
                    if (input.size() < FRAME_HEADER_SIZE + length) {
                        if (!flush_stale)
                            return;
                        used = int(input.size());
                        request.kind = Request::Garbage;
                    } else {
                        used = FRAME_HEADER_SIZE + length;
                        request.kind = Request::Frame;
                        request.cmd = quint8(input[2]);
                        request.payload = input.mid(FRAME_HEADER_SIZE, length);
                        // A wrong check byte still makes a frame request, not garbage, so the
                        // model can answer it with an error.
                        request.check_ok = header_crc8(input.constData(), CHECKED_HEADER_SIZE) == quint8(input[5]);
                    }
                }
            } else if (input[0] == TEXT_START) {
                const int end = input.indexOf(LINE_END);
                if (end < 0) {
                    if (!flush_stale)
                        return;
                    used = int(input.size());
                    request.kind = Request::Garbage;
                } else {
                    used = end + 1;
                    request.kind = Request::Text;
                    const QByteArray line = input.left(end);
                    const int close = line.lastIndexOf(TEXT_END);
                    // Takes what lies between '#' and the last ';', which also drops a carriage
                    // return: "#ping?;\r" becomes "ping?". Without a ';' the rest of the line is
                    // the command.
                    const QByteArray body = close > 0 ? line.mid(1, close - 1) : line.mid(1);
                    request.command = QString::fromUtf8(body);
                }
            }
            // Still 0 if the first byte begins nothing, or if it is a first magic byte without the
            // second one after it.
            if (used == 0) {
                // A run of junk ends where a frame or a command could begin.
                used = 1;
                // The search begins behind the first byte, so each round removes at least one and
                // the loop comes to an end.
                while (used < input.size() && input[used] != FRAME_MAGIC1 && input[used] != TEXT_START)
                    ++used;
                request.kind = Request::Garbage;
            }
            request.raw = input.left(used);
            input.remove(0, used);
            handle(request, now);
        }
    }

    // Unsent output and partial input are dropped with the line. Waiters are notified because
    // hang_up() waits for the flag set here.
    void close_master()
    {
        if (master >= 0) {
            ::close(master);
            master = -1;
        }
        hung_up = true;
        pending_write.clear();
        arrived.notify_all();
        input.clear();
    }

    // While nobody holds the port in raw mode (closed, or Qt has restored the cooked settings on
    // close), the line echoes: the device would read its own answers back as requests. Output
    // waits for the host instead, as it would in the input queue of a raw line.
    bool host_listening() const
    {
        // Both ends of the question meet in one terminal: our own descriptor of the slave shows
        // the settings the host has made on its own.
        termios tio{};
        return slave >= 0 && ::tcgetattr(slave, &tio) == 0 && !(tio.c_lflag & ECHO);
    }

    // Sends as much as the line takes and keeps the rest for a later round.
    void write_pending()
    {
        if (!host_listening())
            return;
        while (master >= 0 && !pending_write.isEmpty()) {
            const ssize_t n = ::write(master, pending_write.constData(), size_t(pending_write.size()));
            if (n > 0) {
                pending_write.remove(0, int(n));
            } else if (n < 0 && errno == EINTR) {
                continue;
            } else {
                break; // EAGAIN: the line is full, try again when poll says so
            }
        }
    }

    // Moves the outputs that are due to the line; returns the wait until the next one (-1: none).
    int release_due(Clock::time_point now)
    {
        // Outputs are not queued in order of time: injected bytes can be due before the last step
        // of an earlier answer.
        std::sort(outputs.begin(), outputs.end(),
                  [](const Output &a, const Output &b) { return a.due != b.due ? a.due < b.due : a.order < b.order; });
        size_t done = 0;
        for (; done < outputs.size() && outputs[done].due <= now; ++done) {
            // Still counted in `done`, so that the step is erased below without being sent.
            if (hung_up)
                continue;
            if (outputs[done].hang_up) {
                write_pending(); // what was sent before the hang-up still goes out
                close_master();
            } else {
                pending_write.append(outputs[done].bytes);
            }
        }
        outputs.erase(outputs.begin(), outputs.begin() + long(done));
        write_pending();
        if (outputs.empty())
            return -1;
        const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(outputs.front().due - now).count();
        // The cast above drops the fraction, so one is added: with 4.6 ms left the wait is 5, and
        // poll() does not return just before the output is due.
        return int(std::max<long long>(1, wait + 1));
    }

    // Each round sends what is due, works out how long to sleep, polls without the lock, reads,
    // and clears out stale input. Other threads get at the shared state during the poll.
    void run()
    {
        std::unique_lock<std::recursive_mutex> lock(mutex);
        while (!stopping) {
            const Clock::time_point now = Clock::now();
            int timeout = release_due(now);
            if (!input.isEmpty()) {
                const auto since = std::chrono::duration_cast<std::chrono::milliseconds>(now - last_input).count();
                // Ends the sleep when the partial request turns stale: 300 ms after its last byte,
                // 700 are left.
                const int stale_in = int(std::max<long long>(1, STALE_INPUT_MS - since));
                timeout = timeout < 0 ? stale_in : std::min(timeout, stale_in);
            }
            bool want_out = false;
            if (!pending_write.isEmpty() && master >= 0) {
                // POLLOUT is asked for only while the host listens. A line with room would report
                // it at once, and the loop would spin without being able to write. No event tells
                // of the host opening the port, so it is looked for at short intervals instead.
                want_out = host_listening();
                if (!want_out)
                    timeout = timeout < 0 ? HOST_RECHECK_MS : std::min(timeout, HOST_RECHECK_MS);
            }
            // The wake pipe comes first, so that it can be polled alone once the master is closed.
            pollfd fds[2] = {{wake[0], POLLIN, 0}, {master, short(POLLIN | (want_out ? POLLOUT : 0)), 0}};
            const nfds_t count = master >= 0 ? 2 : 1;
            lock.unlock();
            const int ready = ::poll(fds, count, timeout);
            lock.lock();
            if (ready < 0 && errno != EINTR)
                break;
            if (fds[0].revents & POLLIN) {
                char drain[64];
                // Reads until the pipe is empty, so several pokes cost one wake-up.
                while (::read(wake[0], drain, sizeof drain) > 0) {}
            }
            if (count == 2 && master >= 0 && (fds[1].revents & POLLIN)) {
                char block[READ_BLOCK];
                const ssize_t n = ::read(master, block, sizeof block);
                if (n > 0) {
                    input.append(block, int(n));
                    last_input = Clock::now();
                    split_input(last_input, false);
                }
            }
            if (!input.isEmpty() && Clock::now() - last_input >= std::chrono::milliseconds(STALE_INPUT_MS))
                split_input(Clock::now(), true);
        }
    }
};

SimulatedDevice::SimulatedDevice() : d(std::make_unique<Impl>()) {}

// The thread is stopped, woken and joined before the descriptors it polls are closed. The lock is
// released ahead of the join, as the thread needs it to leave its loop.
SimulatedDevice::~SimulatedDevice()
{
    {
        std::lock_guard<std::recursive_mutex> lock(d->mutex);
        d->stopping = true;
        d->poke();
    }
    if (d->thread.joinable())
        d->thread.join();
    if (d->master >= 0)
        ::close(d->master);
    if (d->slave >= 0)
        ::close(d->slave);
    for (int fd : d->wake)
        if (fd >= 0)
            ::close(fd);
}

// A further call while the thread exists changes nothing and returns true. A failure closes what
// was opened and leaves the object as it was, so the call can be repeated.
bool SimulatedDevice::start()
{
    std::lock_guard<std::recursive_mutex> lock(d->mutex);
    if (d->thread.joinable())
        return true;
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0)
        return false;
    if (::grantpt(master) != 0 || ::unlockpt(master) != 0) {
        ::close(master);
        return false;
    }
    const char *name = ::ptsname(master);
    if (!name) {
        ::close(master);
        return false;
    }
    // Copied at once, because ptsname() may reuse its buffer on a later call.
    const QString path = QString::fromLocal8Bit(name);
    // Our own hold on the slave: without it the master reports a hang-up while the host has the
    // port closed, and the device would spin on it.
    const int slave = ::open(name, O_RDWR | O_NOCTTY);
    // The pipe comes last among the steps checked for failure, so no error path has to close it.
    if (slave < 0 || ::pipe2(d->wake, O_NONBLOCK | O_CLOEXEC) != 0) {
        if (slave >= 0)
            ::close(slave);
        ::close(master);
        return false;
    }
    ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
    ::fcntl(master, F_SETFD, FD_CLOEXEC);
    ::fcntl(slave, F_SETFD, FD_CLOEXEC);
    d->master = master;
    d->slave = slave;
    d->path = path;
    // The new thread waits for the mutex until this function returns, and so finds all the fields
    // set.
    d->thread = std::thread([this] { d->run(); });
    return true;
}

QString SimulatedDevice::port_path() const
{
    std::lock_guard<std::recursive_mutex> lock(d->mutex);
    return d->path;
}

void SimulatedDevice::set_device_type(const QString &type)
{
    std::lock_guard<std::recursive_mutex> lock(d->mutex);
    d->device_type = type;
}

void SimulatedDevice::set_version(const QString &version)
{
    std::lock_guard<std::recursive_mutex> lock(d->mutex);
    d->version = version;
}

// Skips the checks a host's command goes through and changes the live settings alone, so a reboot
// brings the saved value back.
void SimulatedDevice::set_config(const QString &key, const QString &value)
{
    std::lock_guard<std::recursive_mutex> lock(d->mutex);
    if (key == "device")
        d->device_type = value;
    else if (key == "version")
        d->version = value;
    else
        d->settings[key] = value;
}

QString SimulatedDevice::config(const QString &key) const
{
    std::lock_guard<std::recursive_mutex> lock(d->mutex);
    // Without this, a test could read unsaved settings after the reboot's silence has passed, if
    // no request had come since.
    d->settle_reboot(Clock::now());
    if (key == "device")
        return d->device_type;
    if (key == "version")
        return d->version;
    return d->settings.value(key);
}

QString SimulatedDevice::saved_config(const QString &key) const
{
    std::lock_guard<std::recursive_mutex> lock(d->mutex);
    return d->saved.value(key);
}

void SimulatedDevice::set_dump_password_masked(bool masked)
{
    std::lock_guard<std::recursive_mutex> lock(d->mutex);
    d->dump_masked = masked;
}

// Read when a diag command arrives; a test already running keeps its time.
void SimulatedDevice::set_diag_duration_ms(int ms)
{
    std::lock_guard<std::recursive_mutex> lock(d->mutex);
    d->diag_ms = ms;
}

// Applies from the next reboot or APPLY on; a negative value means silence for good.
void SimulatedDevice::set_reboot_silence_ms(int ms)
{
    std::lock_guard<std::recursive_mutex> lock(d->mutex);
    d->reboot_silence_ms = ms;
}

// Added to answers from the script and the hook as well as the model, but not to injected bytes.
void SimulatedDevice::set_answer_delay_ms(int ms)
{
    std::lock_guard<std::recursive_mutex> lock(d->mutex);
    d->answer_delay_ms = std::max(0, ms);
}

QByteArray SimulatedDevice::received_image() const
{
    std::lock_guard<std::recursive_mutex> lock(d->mutex);
    return d->fw_image;
}

bool SimulatedDevice::applied() const
{
    std::lock_guard<std::recursive_mutex> lock(d->mutex);
    return d->fw_applied;
}

void SimulatedDevice::set_hook(Hook hook)
{
    std::lock_guard<std::recursive_mutex> lock(d->mutex);
    d->hook = std::move(hook);
}

void SimulatedDevice::script(const QList<Reply> &replies)
{
    std::lock_guard<std::recursive_mutex> lock(d->mutex);
    d->script_queue.append(replies);
}

// With the model off, a request that neither the script nor the hook answers is just recorded.
void SimulatedDevice::set_model_enabled(bool enabled)
{
    std::lock_guard<std::recursive_mutex> lock(d->mutex);
    d->model_enabled = enabled;
}

void SimulatedDevice::inject(const QByteArray &data)
{
    std::lock_guard<std::recursive_mutex> lock(d->mutex);
    d->queue(reply::bytes(data), Clock::now());
    // The thread may be asleep without a time limit and would otherwise not notice the new output.
    d->poke();
}

void SimulatedDevice::hang_up()
{
    std::unique_lock<std::recursive_mutex> lock(d->mutex);
    // Without a thread nothing would carry out a queued hang-up, so it is done here.
    if (!d->thread.joinable()) {
        d->close_master();
        return;
    }
    // The device thread closes the master itself: a close from here while that thread sits in
    // poll() on it takes effect only when the poll returns, so the host could still find the line
    // alive right after this call.
    d->queue(reply::hang_up(), Clock::now());
    d->poke();
    // The wait releases the lock, which the device thread needs to close the line, and gives up
    // after two seconds.
    d->arrived.wait_for(lock, std::chrono::seconds(2), [this] { return d->hung_up; });
}

bool SimulatedDevice::is_hung_up() const
{
    std::lock_guard<std::recursive_mutex> lock(d->mutex);
    return d->hung_up;
}

// Returns a copy, which the caller can go through while the thread records more.
QList<Request> SimulatedDevice::requests() const
{
    std::lock_guard<std::recursive_mutex> lock(d->mutex);
    return d->requests;
}

QStringList SimulatedDevice::commands() const
{
    std::lock_guard<std::recursive_mutex> lock(d->mutex);
    QStringList out;
    for (const Request &request : d->requests)
        if (request.kind == Request::Text)
            out.append(request.command);
    return out;
}

// Counts requests of every kind, garbage included, since the last clear_requests(). Those that
// came before the call count too; false means that the time ran out first.
bool SimulatedDevice::wait_for_requests(int count, int timeout_ms) const
{
    std::unique_lock<std::recursive_mutex> lock(d->mutex);
    return d->arrived.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                               [this, count] { return d->requests.size() >= count; });
}

void SimulatedDevice::clear_requests()
{
    std::lock_guard<std::recursive_mutex> lock(d->mutex);
    d->requests.clear();
}
