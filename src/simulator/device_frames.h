#pragma once

#include <QByteArray>
#include <QtGlobal>

// The device's side of the update protocol's framing, written apart from the host's code on
// purpose: a fault in the core's codec must not be mirrored here and pass unnoticed.
namespace device_frames {

constexpr char MAGIC1 = char(0xA5);
constexpr char MAGIC2 = char(0x5A);
constexpr int HEADER_SIZE = 6;
// The check byte covers the magic bytes, the code and the length.
constexpr int CHECKED_HEADER_SIZE = 5;
// Where the check byte sits in the header.
constexpr int CHECK_AT = 5;
constexpr int LENGTH_AT = 3;

// Update-protocol codes, as the device's own firmware defines them.
constexpr quint8 CMD_INIT = 0x01;
constexpr quint8 CMD_CHUNK = 0x02;
constexpr quint8 CMD_VERIFY = 0x03;
constexpr quint8 CMD_APPLY = 0x04;
constexpr quint8 RESP_OK = 0x80;
constexpr quint8 RESP_ERROR = 0x81;
constexpr quint8 RESP_PROGRESS = 0x82;
// INIT: image size and CRC-32, both little-endian.
constexpr int INIT_PAYLOAD_SIZE = 8;
// CHUNK: offset (4 bytes) and length (2 bytes) ahead of the data.
constexpr int CHUNK_PREFIX_SIZE = 6;

// CRC-8/SMBUS over the first `size` bytes of the header.
quint8 header_crc8(const char *data, int size);
// CRC-32 of an image (zlib's, the one the bootloader checks).
quint32 image_crc32(const QByteArray &image);
quint32 le32(const QByteArray &data, int at);
quint16 le16(const QByteArray &data, int at);

// A whole frame; with good_check false its check byte is wrong.
QByteArray frame(quint8 cmd, const QByteArray &payload = {}, bool good_check = true);
// Whether `data` holds a frame header at `at` (magic bytes and room for the header).
bool frame_at(const QByteArray &data, int at);

} // namespace device_frames
