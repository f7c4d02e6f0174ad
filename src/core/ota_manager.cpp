#include "ota_manager.h"

#include "serial_manager.h"

#include <QElapsedTimer>
#include <QThread>
#include <QtEndian>
#include <limits>
#include <zlib.h>

namespace {

constexpr quint8 CRC8_POLYNOMIAL = 0x07;
constexpr int BITS_PER_BYTE = 8;
// Sizes and offsets travel as unsigned 32-bit fields.
constexpr qint64 MAX_FIRMWARE_SIZE = std::numeric_limits<quint32>::max();
constexpr int MAX_PAYLOAD_SIZE = std::numeric_limits<quint16>::max();

// Longest sleep between two looks at a cancellation.
constexpr qint64 CANCEL_SLICE_US = 10'000;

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

bool OTAManager::_sleep_unless_cancelled(double seconds) const
{
    const auto total_us = static_cast<qint64>(seconds * 1e6);
    QElapsedTimer clock;
    clock.start();
    for (qint64 left = total_us; left > 0; left = total_us - clock.nsecsElapsed() / 1000) {
        if (cancel_requested)
            return false;
        QThread::usleep(static_cast<unsigned long>(qMin(left, CANCEL_SLICE_US)));
    }
    return !cancel_requested;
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
    const auto quiet_ms = static_cast<qint64>(LINE_QUIET * 1000.0);
    const auto max_wait_ms = static_cast<qint64>(LINE_QUIET_MAX_WAIT * 1000.0);
    QElapsedTimer total;
    QElapsedTimer quiet;
    total.start();
    quiet.start();
    // A closed link is left alone: the request that follows fails on it by itself.
    while (serial.is_connected() && !cancel_requested && total.elapsed() < max_wait_ms) {
        const qint64 waiting = serial.bytes_waiting();
        if (waiting > 0) {
            serial.read(waiting);
            quiet.restart();
        } else if (quiet.elapsed() >= quiet_ms) {
            return;
        }
        _sleep_unless_cancelled(POLL_INTERVAL);
    }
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
    // The user may have disconnected while a callback pumped the event loop.
    if (!serial.is_connected() || cancel_requested)
        return std::nullopt;

    serial.write(_build_message(cmd, payload));
    serial.flush();

    QByteArray buffer;
    QElapsedTimer clock;
    clock.start();
    _sleep_unless_cancelled(pace.settle_delay);

    const qint64 timeout_ms = static_cast<qint64>(timeout * 1000.0);
    while (clock.elapsed() < timeout_ms && !cancel_requested) {
        const qint64 waiting = serial.bytes_waiting();
        if (waiting > 0) {
            buffer.append(serial.read(waiting));
            if (buffer.size() >= OTA_HEADER_SIZE) {
                if (auto response = _parse_response(buffer))
                    return response;
            }
        }
        _sleep_unless_cancelled(pace.poll_interval);
    }
    return std::nullopt;
}

bool OTAManager::upload_firmware(const QByteArray &firmware)
{
    if (!serial.is_connected()) {
        _log(QStringLiteral("Error: Not connected"));
        return false;
    }
    // Checked before the CRC so an oversized image costs nothing.
    if (firmware.size() > MAX_FIRMWARE_SIZE) {
        _log(QStringLiteral("ERROR: Firmware too large"));
        return false;
    }

    try {
        const auto firmware_size = static_cast<quint32>(firmware.size());
        const quint32 firmware_crc32 = _calculate_crc32(firmware);

        _log(QStringLiteral("Firmware size: %1 bytes").arg(firmware_size));
        _log(QStringLiteral("Firmware CRC32: 0x%1")
                 .arg(QString::number(firmware_crc32, 16).toUpper().rightJustified(8, u'0')));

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
        _log(QStringLiteral("Step 2/4: Uploading firmware"));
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
        _log(QStringLiteral("Step 3/4: Verifying firmware"));
        // A second answer to the last chunk must not pass for VERIFY's.
        _drain_until_quiet();
        if (_stop_if_cancelled())
            return false;
        const auto verify = _send_command(OTA_CMD_VERIFY, {}, VERIFY_TIMEOUT);
        if (_stop_if_cancelled())
            return false;
        if (!verify || verify->cmd != OTA_RESP_OK) {
            _log(QStringLiteral("ERROR: Verification failed"));
            return false;
        }

        _log(QStringLiteral("Verification OK"));
        _log(QStringLiteral("Step 4/4: Applying firmware"));
        if (_stop_if_cancelled() || !serial.is_connected())
            return false;
        // The device reboots on APPLY and never answers it.
        apply_written_ = true;
        serial.write(_build_message(OTA_CMD_APPLY));
        serial.flush();
        // Nothing is left to call off; a cancel only shortens the wait.
        _sleep_unless_cancelled(APPLY_DELAY);
        _log(QStringLiteral("Firmware applied, device rebooting..."));
        return true;
    } catch (const SerialError &e) {
        // A link failure (usually the device gone from the bus) ends the upload as failed.
        _log(QStringLiteral("ERROR: %1").arg(e.text()));
        return false;
    }
}
