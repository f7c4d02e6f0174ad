/*
 * Builds the update protocol's frames and reads their little-endian numbers, holding no state of
 * its own. frame() lays down the magic bytes, code and length, low byte first, and takes
 * header_crc8() over those five bytes before it adds the check byte and payload.
 */
#include "device_frames.h"

#include <zlib.h>

namespace device_frames {

namespace {
constexpr quint8 CRC8_POLY = 0x07;
} // namespace

quint8 header_crc8(const char *data, int size)
{
    quint8 crc = 0;
    for (int i = 0; i < size; ++i) {
        crc ^= quint8(data[i]);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 0x80) ? quint8((crc << 1) ^ CRC8_POLY) : quint8(crc << 1);
    }
    return crc;
}

quint32 image_crc32(const QByteArray &image)
{
    const uLong crc = crc32(0L, Z_NULL, 0);
    return quint32(crc32(crc, reinterpret_cast<const Bytef *>(image.constData()), uInt(image.size())));
}

quint32 le32(const QByteArray &data, int at)
{
    // Each char passes through quint8 first, since a signed char of 0xA5 would spread its sign
    // over the higher bytes. The caller must ensure that four bytes follow `at`.
    return quint32(quint8(data[at])) | quint32(quint8(data[at + 1])) << 8 | quint32(quint8(data[at + 2])) << 16
           | quint32(quint8(data[at + 3])) << 24;
}

quint16 le16(const QByteArray &data, int at)
{
    return quint16(quint8(data[at]) | quint8(data[at + 1]) << 8);
}

QByteArray frame(quint8 cmd, const QByteArray &payload, bool good_check)
{
    QByteArray out;
    out.reserve(HEADER_SIZE + payload.size());
    out.append(MAGIC1);
    out.append(MAGIC2);
    out.append(char(cmd));
    out.append(char(payload.size() & 0xFF));
    out.append(char((payload.size() >> 8) & 0xFF));
    const quint8 check = header_crc8(out.constData(), CHECKED_HEADER_SIZE);
    // An inverted byte differs in every bit, so it can never match by chance.
    out.append(char(good_check ? check : quint8(~check)));
    out.append(payload);
    return out;
}

bool frame_at(const QByteArray &data, int at)
{
    return at >= 0 && data.size() - at >= HEADER_SIZE && data[at] == MAGIC1 && data[at + 1] == MAGIC2;
}

} // namespace device_frames
