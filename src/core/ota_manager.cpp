#include "ota_manager.h"

#include "line_wait.h"
#include "serial_manager.h"

#include <QtEndian>
#include <limits>
#include <zlib.h>

namespace {

constexpr quint8 CRC8_POLYNOMIAL = 0x07;
constexpr int BITS_PER_BYTE = 8;
constexpr int MAX_PAYLOAD_SIZE = std::numeric_limits<quint16>::max();
static_assert(OTA_MAX_FRAME_SIZE == OTA_HEADER_SIZE + MAX_PAYLOAD_SIZE);

// Looks for a whole frame (correct check byte) anywhere in `bytes`, from *from on. Starts that
// cannot be one any more are passed over for good: *from moves to the first start still open
// (a header whose payload has not all come), or to where the bytes end.
bool find_frame(const QByteArray &bytes, qsizetype *from)
{
    for (qsizetype i = *from; i < bytes.size(); ++i) {
        *from = i;
        if (static_cast<quint8>(bytes[i]) != OTA_MAGIC_BYTE1)
            continue;
        const QByteArray candidate = bytes.mid(i, OTA_HEADER_SIZE);
        if (candidate.size() < OTA_HEADER_SIZE) {
            // A header still coming in; this start stays open.
            if (candidate.size() < 2 || static_cast<quint8>(candidate[1]) == OTA_MAGIC_BYTE2)
                return false;
            continue;
        }
        if (static_cast<quint8>(candidate[1]) != OTA_MAGIC_BYTE2
            || static_cast<quint8>(candidate[5]) != OTAManager::_calculate_crc8(candidate.left(OTA_HEADER_SIZE - 1)))
            continue;
        const quint16 length = qFromLittleEndian<quint16>(candidate.constData() + 3);
        // A good header is a frame once its payload is there.
        return bytes.size() - i >= OTA_HEADER_SIZE + length;
    }
    *from = bytes.size();
    return false;
}

void append_u16(QByteArray &out, quint16 value)
{
    char bytes[sizeof value];
    qToLittleEndian(value, bytes);
    out.append(bytes, sizeof bytes);
}

void append_u32(QByteArray &out, quint32 value)
{
    char bytes[sizeof value];
    qToLittleEndian(value, bytes);
    out.append(bytes, sizeof bytes);
}

} // namespace

OTAManager::OTAManager(SerialManager &serial_manager) : serial(serial_manager) {}

void OTAManager::set_callbacks(ProgressCallback on_progress, LogCallback on_log)
{
    progress_callback = std::move(on_progress);
    log_callback = std::move(on_log);
}

void OTAManager::cancel()
{
    cancel_requested = true;
}

bool OTAManager::_stop_if_cancelled()
{
    if (!cancel_requested)
        return false;
    _log(QStringLiteral("ERROR: Upload cancelled"));
    return true;
}

void OTAManager::_drain_until_quiet()
{
    // A closed link is left alone: the request that follows fails on it by itself.
    line_wait::until_quiet(serial, pace.line_quiet, LINE_QUIET_MAX_WAIT, cancel_requested,
                           [](const QByteArray &) { return true; });
}

void OTAManager::_log(const QString &line) const
{
    if (log_callback)
        log_callback(line);
}

quint8 OTAManager::_calculate_crc8(const QByteArray &data)
{
    quint8 crc = 0;
    for (const char byte : data) {
        crc ^= static_cast<quint8>(byte);
        for (int bit = 0; bit < BITS_PER_BYTE; ++bit)
            crc = (crc & 0x80) ? static_cast<quint8>((crc << 1) ^ CRC8_POLYNOMIAL) : static_cast<quint8>(crc << 1);
    }
    return crc;
}

quint32 OTAManager::_calculate_crc32(const QByteArray &data)
{
    // zlib takes a 32-bit length per call, so feed it in slices whatever the image's size.
    constexpr qsizetype SLICE = qsizetype(1) << 30;
    uLong crc = crc32(0L, Z_NULL, 0);
    const auto *bytes = reinterpret_cast<const Bytef *>(data.constData());
    for (qsizetype done = 0; done < data.size();) {
        const qsizetype n = qMin(SLICE, data.size() - done);
        crc = crc32(crc, bytes + done, static_cast<uInt>(n));
        done += n;
    }
    return static_cast<quint32>(crc);
}

QByteArray OTAManager::_build_message(quint8 cmd, const QByteArray &payload)
{
    Q_ASSERT(payload.size() <= MAX_PAYLOAD_SIZE);
    QByteArray frame;
    frame.reserve(OTA_HEADER_SIZE + payload.size());
    frame.append(char(OTA_MAGIC_BYTE1));
    frame.append(char(OTA_MAGIC_BYTE2));
    frame.append(char(cmd));
    append_u16(frame, static_cast<quint16>(payload.size()));
    frame.append(char(_calculate_crc8(frame)));
    frame.append(payload);
    return frame;
}

std::optional<OTAResponse> OTAManager::_parse_response(const QByteArray &buffer)
{
    if (buffer.size() < OTA_HEADER_SIZE)
        return std::nullopt;
    const auto *bytes = reinterpret_cast<const uchar *>(buffer.constData());
    if (bytes[0] != OTA_MAGIC_BYTE1 || bytes[1] != OTA_MAGIC_BYTE2)
        return std::nullopt;
    const quint16 length = qFromLittleEndian<quint16>(bytes + 3);
    if (buffer.size() < OTA_HEADER_SIZE + length)
        return std::nullopt;
    // A header that fails its check is noise, not an answer: treat it like no frame at all.
    if (bytes[5] != _calculate_crc8(buffer.left(OTA_HEADER_SIZE - 1)))
        return std::nullopt;
    OTAResponse response;
    response.cmd = bytes[2];
    response.payload = buffer.mid(OTA_HEADER_SIZE, length);
    return response;
}

std::optional<OTAResponse> OTAManager::_send_command(quint8 cmd, const QByteArray &payload, double timeout)
{
    return _exchange(cmd, payload, timeout, nullptr);
}

std::optional<OTAResponse> OTAManager::_exchange(quint8 cmd, const QByteArray &payload, double timeout,
                                                 QByteArray *after)
{
    // The user may have disconnected while a callback pumped the event loop.
    if (!serial.is_connected() || cancel_requested)
        return std::nullopt;

    serial.write(_build_message(cmd, payload));
    serial.flush();

    QByteArray buffer;
    const line_wait::Deadline limit(timeout);
    line_wait::sleep(pace.settle_delay, cancel_requested);
    const bool on_arrival = pace.poll_interval <= 0;

    while (!limit.passed() && !cancel_requested) {
        const bool arrived = !on_arrival || line_wait::readable(serial, limit.remaining_ms(), cancel_requested);
        const qint64 waiting = arrived ? serial.bytes_waiting() : 0;
        if (waiting > 0) {
            // The answer is a frame from the buffer's first byte, so a buffer that holds the
            // longest frame without one never becomes one: what comes beyond is read and dropped.
            const QByteArray bytes = serial.read(waiting);
            buffer.append(bytes.left(OTA_MAX_FRAME_SIZE - buffer.size()));
            largest_buffer_ = qMax(largest_buffer_, buffer.size());
            if (buffer.size() >= OTA_HEADER_SIZE) {
                if (auto response = _parse_response(buffer)) {
                    if (after)
                        *after = buffer.mid(OTA_HEADER_SIZE + response->payload.size());
                    return response;
                }
            }
        }
        if (!on_arrival)
            line_wait::sleep(pace.poll_interval, cancel_requested);
    }
    return std::nullopt;
}

bool OTAManager::_quiet_after_verify(QByteArray after)
{
    qsizetype scanned = 0;
    if (find_frame(after, &scanned))
        return false;
    after.remove(0, scanned);
    const auto took = [&](const QByteArray &bytes) {
        // Taken in no faster than starts are settled, so no more than the longest frame is ever
        // kept: what was passed over can never start one, only an open start stays.
        for (qsizetype at = 0; at < bytes.size();) {
            const qsizetype n = qMin(bytes.size() - at, OTA_MAX_FRAME_SIZE - after.size());
            after.append(bytes.constData() + at, n);
            at += n;
            largest_buffer_ = qMax(largest_buffer_, after.size());
            scanned = 0;
            if (find_frame(after, &scanned))
                return false;
            after.remove(0, scanned);
        }
        return true;
    };
    return line_wait::until_quiet(serial, VERIFY_QUIET, VERIFY_QUIET_MAX_WAIT, cancel_requested, took)
           == line_wait::Quiet::Reached;
}

bool OTAManager::upload_firmware(const QByteArray &firmware)
{
    // Checked before the CRC so an oversized image costs nothing.
    return _can_start(firmware) && _upload(firmware, _calculate_crc32(firmware));
}

bool OTAManager::upload_firmware(const QByteArray &firmware, quint32 firmware_crc32)
{
    return _can_start(firmware) && _upload(firmware, firmware_crc32);
}

bool OTAManager::_can_start(const QByteArray &firmware)
{
    if (!serial.is_connected()) {
        _log(QStringLiteral("Error: Not connected"));
        return false;
    }
    if (firmware.size() > OTA_MAX_IMAGE_SIZE) {
        _log(QStringLiteral("ERROR: Firmware too large"));
        return false;
    }
    return true;
}

bool OTAManager::_upload(const QByteArray &firmware, quint32 firmware_crc32)
{
    const auto firmware_size = static_cast<quint32>(firmware.size());
    _log(QStringLiteral("Firmware size: %1 bytes").arg(firmware_size));
    _log(QStringLiteral("Firmware CRC32: 0x%1")
             .arg(QString::number(firmware_crc32, 16).toUpper().rightJustified(8, u'0')));
    try {
        return _initialize(firmware_size, firmware_crc32) && _send_chunks(firmware) && _verify() && _apply();
    } catch (const SerialError &e) {
        // A link failure (usually the device gone from the bus) ends the upload as failed.
        _log(QStringLiteral("ERROR: %1").arg(e.text()));
        return false;
    }
}

bool OTAManager::_initialize(quint32 firmware_size, quint32 firmware_crc32)
{
    _log(QStringLiteral("Step 1/4: Initialize OTA"));
    QByteArray init_payload;
    append_u32(init_payload, firmware_size);
    append_u32(init_payload, firmware_crc32);
    _drain_until_quiet();
    if (_stop_if_cancelled())
        return false;
    const auto init = _send_command(OTA_CMD_INIT, init_payload, INIT_TIMEOUT);
    if (_stop_if_cancelled())
        return false;
    if (!init || init->cmd != OTA_RESP_OK) {
        _log(QStringLiteral("ERROR: INIT failed"));
        return false;
    }
    _log(QStringLiteral("Flash erased, ready for upload"));
    return true;
}

bool OTAManager::_send_chunks(const QByteArray &firmware)
{
    _log(QStringLiteral("Step 2/4: Uploading firmware"));
    const auto firmware_size = static_cast<quint32>(firmware.size());
    for (quint32 offset = 0; offset < firmware_size;) {
        if (_stop_if_cancelled())
            return false;
        const auto n = static_cast<quint16>(qMin<quint32>(CHUNK_SIZE, firmware_size - offset));
        QByteArray chunk_payload;
        chunk_payload.reserve(CHUNK_PREFIX_SIZE + n);
        append_u32(chunk_payload, offset);
        append_u16(chunk_payload, n);
        chunk_payload.append(firmware.constData() + offset, n);

        const auto chunk = _send_command(OTA_CMD_CHUNK, chunk_payload, CHUNK_TIMEOUT);
        // Only the device's own reports move the progress; OK or ERROR just go on.
        if (chunk && chunk->cmd == OTA_RESP_PROGRESS && !chunk->payload.isEmpty() && progress_callback)
            progress_callback(static_cast<quint8>(chunk->payload.at(0)));
        if (chunk_callback)
            chunk_callback();
        if (_stop_if_cancelled())
            return false;
        if (!chunk) {
            _log(QStringLiteral("ERROR: CHUNK failed at offset %1").arg(offset));
            return false;
        }
        offset += n;
    }
    _log(QStringLiteral("All chunks uploaded"));
    return true;
}

bool OTAManager::_verify()
{
    _log(QStringLiteral("Step 3/4: Verifying firmware"));
    // A second answer to the last chunk must not pass for VERIFY's.
    _drain_until_quiet();
    if (_stop_if_cancelled())
        return false;
    QByteArray after_verify;
    const auto verify = _exchange(OTA_CMD_VERIFY, {}, VERIFY_TIMEOUT, &after_verify);
    if (_stop_if_cancelled())
        return false;
    if (!verify || verify->cmd != OTA_RESP_OK) {
        _log(QStringLiteral("ERROR: Verification failed"));
        return false;
    }
    // A stale OK (a chunk's answer repeated late) may have been taken for VERIFY's; the device's
    // own answer then follows it.
    const bool quiet = _quiet_after_verify(after_verify);
    if (_stop_if_cancelled() || !serial.is_connected())
        return false;
    if (!quiet) {
        _log(QStringLiteral("ERROR: Another answer followed VERIFY's OK"));
        _log(QStringLiteral("ERROR: Verification failed"));
        return false;
    }
    _log(QStringLiteral("Verification OK"));
    return true;
}

bool OTAManager::_apply()
{
    _log(QStringLiteral("Step 4/4: Applying firmware"));
    if (_stop_if_cancelled() || !serial.is_connected())
        return false;
    // The device reboots on APPLY and never answers it.
    apply_written_ = true;
    serial.write(_build_message(OTA_CMD_APPLY));
    serial.flush();
    // Nothing is left to call off; a cancel only shortens the wait.
    line_wait::sleep(pace.apply_delay, cancel_requested);
    _log(QStringLiteral("Firmware applied, device rebooting..."));
    return true;
}
