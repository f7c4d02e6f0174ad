#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>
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
constexpr int OTA_HEADER_SIZE = 6;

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

    static constexpr double DEFAULT_TIMEOUT = 15.0;
    static constexpr double INIT_TIMEOUT = 15.0;
    static constexpr double CHUNK_TIMEOUT = 2.0;
    static constexpr double VERIFY_TIMEOUT = 5.0;
    // Wait after writing a request before polling: the device may answer in several frames.
    static constexpr double SETTLE_DELAY = 0.2;
    static constexpr double POLL_INTERVAL = 0.01;
    // Wait after APPLY before reporting success.
    static constexpr double APPLY_DELAY = 0.5;

    explicit OTAManager(SerialManager &serial_manager);

    void set_callbacks(ProgressCallback on_progress = {}, LogCallback on_log = {});

    // The whole upload; true when all four steps were carried out. Never throws.
    bool upload_firmware(const QByteArray &firmware);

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
    ProgressCallback progress_callback;
    LogCallback log_callback;
};
