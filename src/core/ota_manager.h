#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>
#include <atomic>
#include <functional>
#include <limits>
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
// The longest frame: a header and the largest payload its 16-bit length can announce.
constexpr int OTA_MAX_FRAME_SIZE = OTA_HEADER_SIZE + 65535;
// The largest image: INIT announces the size, and CHUNK the offsets, in unsigned 32-bit fields.
constexpr qint64 OTA_MAX_IMAGE_SIZE = std::numeric_limits<quint32>::max();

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
    // After VERIFY's OK the line must stay quiet this long before APPLY: a frame that follows
    // means the OK may have been a stale answer, and the device's own may be a refusal.
    static constexpr double VERIFY_QUIET = 0.5;
    // Bytes that are no frame start that wait again, for this long at most.
    static constexpr double VERIFY_QUIET_MAX_WAIT = 2.0;

    // How an upload paces itself; the time-outs and the quiet window after VERIFY's OK are the
    // same at every pace.
    struct Pace
    {
        // Wait after a request before its answer is first looked for.
        double settle_delay;
        // Period of the looks after that; 0: the exchange wakes as soon as bytes arrive.
        double poll_interval;
        // How long the line must have been quiet before INIT and before VERIFY.
        double line_quiet;
        // Wait after APPLY has been written and drained, before the upload reports success.
        double apply_delay;
    };
    // The protocol's own pace, whatever the device: at least SETTLE_DELAY per exchange.
    static constexpr Pace PROTOCOL_PACE{SETTLE_DELAY, POLL_INTERVAL, LINE_QUIET, APPLY_DELAY};
    // The quiet line before INIT and before VERIFY at the fast pace: a device that keeps pace
    // answers within a millisecond, and the window after VERIFY's OK still catches a duplicate.
    static constexpr double FAST_LINE_QUIET = 0.1;
    // Waits on the line for each answer, from the moment the request is written. Only for a
    // device that answers each request with a single frame: a second frame to a chunk would be
    // taken as the next chunk's answer. The image still rests on VERIFY of its CRC-32, and the
    // quiet line before VERIFY and after its OK keep a frame left from the chunks from deciding
    // it. No pause after APPLY: the window's flow needs it, a caller that closes the link at
    // once does not.
    static constexpr Pace FAST_PACE{0.0, 0.0, FAST_LINE_QUIET, 0.0};

    explicit OTAManager(SerialManager &serial_manager);

    void set_callbacks(ProgressCallback on_progress = {}, LogCallback on_log = {});

    // The whole upload; true when all four steps were carried out. Never throws.
    bool upload_firmware(const QByteArray &firmware);
    // The same for an image whose CRC-32 the caller has computed (once, for an image that goes to
    // several devices).
    bool upload_firmware(const QByteArray &firmware, quint32 firmware_crc32);

    // Stops a running (or the next) upload: every wait (INIT's, a chunk's, VERIFY's, the quiet
    // line's) ends within 0.1 s, no request is written after it, and the upload logs "ERROR:
    // Upload cancelled" and returns false; APPLY is never written after it. Safe from any thread
    // or a signal handler; never undone.
    void cancel();
    // Whether this upload has written APPLY: from then on the device installs the image whatever
    // the caller does, and there is nothing left to call off.
    bool apply_written() const { return apply_written_; }
    // The most received bytes this client has held at once (an exchange's buffer, the bytes kept
    // after VERIFY's OK): never more than OTA_MAX_FRAME_SIZE, however much a device sends.
    qsizetype largest_receive_buffer() const { return largest_buffer_; }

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
    // Whether an upload may begin: a connected link and an image INIT can announce.
    bool _can_start(const QByteArray &firmware);
    // The four steps, each logging its own lines; false when the upload ends there.
    bool _upload(const QByteArray &firmware, quint32 firmware_crc32);
    bool _initialize(quint32 firmware_size, quint32 firmware_crc32);
    bool _send_chunks(const QByteArray &firmware);
    bool _verify();
    bool _apply();
    // Reads and drops whatever arrives until the line has been quiet for the pace's line_quiet.
    void _drain_until_quiet();
    // One exchange; the bytes read after the response's frame go to *after.
    std::optional<OTAResponse> _exchange(quint8 cmd, const QByteArray &payload, double timeout, QByteArray *after);
    // After VERIFY's OK (with `after`, what came behind it in the same read): true once the line
    // has been quiet for VERIFY_QUIET; false at a further frame, after VERIFY_QUIET_MAX_WAIT of
    // bytes that are none, or when cancelled.
    bool _quiet_after_verify(QByteArray after);

    std::atomic<bool> cancel_requested{false};
    static_assert(std::atomic<bool>::is_always_lock_free, "cancel() is called from signal handlers");
    bool apply_written_ = false;
    qsizetype largest_buffer_ = 0;
};
