#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>
#include <atomic>
#include <functional>
#include <optional>

class SerialManager;

// Frame layout: A5 5A, code, little-endian 16-bit length, CRC-8 of those five bytes, payload.
constexpr quint8 OTA_MAGIC_BYTE1 = 0xA5;
constexpr quint8 OTA_MAGIC_BYTE2 = 0x5A;
// Requests.
constexpr quint8 OTA_CMD_INIT = 0x01;   // size and CRC-32 of the image; OK means flash erased
constexpr quint8 OTA_CMD_CHUNK = 0x02;  // offset, count, bytes of one piece of the image
constexpr quint8 OTA_CMD_VERIFY = 0x03; // check the received image
constexpr quint8 OTA_CMD_APPLY = 0x04;  // install and reboot; no answer is awaited
// Responses.
constexpr quint8 OTA_RESP_OK = 0x80;
constexpr quint8 OTA_RESP_ERROR = 0x81;
constexpr quint8 OTA_RESP_PROGRESS = 0x82; // payload byte 0: progress in percent
// Largest number of image bytes in one CHUNK.
constexpr int CHUNK_SIZE = 1024;
// Frame header: magic bytes, code, length, check byte.
constexpr int OTA_HEADER_SIZE = 6;
// A CHUNK payload's offset (32-bit) and count (16-bit) before the image bytes.
constexpr int CHUNK_PREFIX_SIZE = 6;

struct OTAResponse
{
    quint8 cmd = 0;
    QByteArray payload;
};

// Sends a firmware image in four steps: INIT, CHUNK..., VERIFY, APPLY.
class OTAManager
{
public:
    using ProgressCallback = std::function<void(int percent)>;
    using LogCallback = std::function<void(const QString &line)>;
    using ChunkCallback = std::function<void()>;

    static constexpr double DEFAULT_TIMEOUT = 15.0;
    static constexpr double INIT_TIMEOUT = 15.0;
    static constexpr double CHUNK_TIMEOUT = 2.0;
    static constexpr double VERIFY_TIMEOUT = 5.0;
    // Wait after writing a request before polling: the device may answer in several frames.
    static constexpr double SETTLE_DELAY = 0.2;
    static constexpr double POLL_INTERVAL = 0.01;
    // Wait after APPLY before reporting success.
    static constexpr double APPLY_DELAY = 0.5;
    // Before INIT and VERIFY the line must have been quiet this long: a late or repeated answer
    // still on its way would otherwise be taken as theirs.
    static constexpr double LINE_QUIET = 0.3;
    // Longest wait for that quiet; a device that keeps talking gets the request all the same.
    static constexpr double LINE_QUIET_MAX_WAIT = 2.0;

    // How one exchange looks for its answer: the wait after the request before the first look,
    // and the polling period after it. The time-outs are the same at every pace.
    struct Pace
    {
        double settle_delay;
        double poll_interval;
    };
    // The protocol's own pace, whatever the device: at least SETTLE_DELAY per exchange.
    static constexpr Pace PROTOCOL_PACE{SETTLE_DELAY, POLL_INTERVAL};
    // Looks as soon as the request is written, then every millisecond. Only for a device that
    // answers each request with a single frame: a second frame to a chunk would be taken as the
    // next chunk's answer. The image still rests on VERIFY of its CRC-32, and the quiet line
    // before VERIFY keeps a frame left from the chunks from deciding it.
    static constexpr Pace FAST_PACE{0.0, 0.001};

    explicit OTAManager(SerialManager &serial_manager);

    void set_callbacks(ProgressCallback on_progress = {}, LogCallback on_log = {});

    // The whole upload; true when all four steps were carried out. Never throws.
    bool upload_firmware(const QByteArray &firmware);

    // Stops a running (or the next) upload: every wait (INIT's, a chunk's, VERIFY's, the quiet
    // line's) ends within 0.1 s, no request is written after it, and the upload logs "ERROR:
    // Upload cancelled" and returns false; APPLY is never written after it. Safe from any thread
    // or a signal handler; never undone.
    void cancel();
    // Whether this upload has written APPLY: from then on the device installs the image whatever
    // the caller does, and there is nothing left to call off.
    bool apply_written() const { return apply_written_; }

    // One exchange; none when nothing that parses as a frame (with a correct check byte) came.
    std::optional<OTAResponse> _send_command(quint8 cmd, const QByteArray &payload = {},
                                             double timeout = DEFAULT_TIMEOUT);
    void _log(const QString &line) const;

    static quint8 _calculate_crc8(const QByteArray &data);
    static quint32 _calculate_crc32(const QByteArray &data);
    static QByteArray _build_message(quint8 cmd, const QByteArray &payload = {});
    // Parses a frame from the buffer's first byte; none if it does not begin with a whole frame
    // whose check byte matches its header.
    static std::optional<OTAResponse> _parse_response(const QByteArray &buffer);

    SerialManager &serial;
    Pace pace = PROTOCOL_PACE;
    ProgressCallback progress_callback;
    LogCallback log_callback;
    // Called once after every chunk's exchange, whatever its answer (none included), so the caller
    // can run its event loop between chunks even when the device sends no PROGRESS.
    ChunkCallback chunk_callback;

private:
    // Logs the cancellation when one was asked for.
    bool _stop_if_cancelled();
    // Sleeps in short slices; false, at once, when cancelled meanwhile.
    bool _sleep_unless_cancelled(double seconds) const;
    // Reads and drops whatever arrives until the line has been quiet for LINE_QUIET seconds.
    void _drain_until_quiet();

    std::atomic<bool> cancel_requested{false};
    static_assert(std::atomic<bool>::is_always_lock_free, "cancel() is called from signal handlers");
    bool apply_written_ = false;
};
