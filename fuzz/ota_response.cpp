// Response frames from the device: recognition, payload extraction and the two checksums.
#include "fuzz_check.h"
#include "ota_manager.h"

#include <cstdint>

namespace {

// The most that the two-byte length field of a frame can state.
constexpr int MAX_PAYLOAD = 0xFFFF;

// Bitwise references, kept apart from the core's code so that a fault there is not mirrored.
quint8 reference_crc8(const uchar *bytes, qsizetype size)
{
    // Highest bit first, starting from zero, so no bytes give 0 and the single byte 0x01 gives
    // 0x07: seven plain shifts, then one that carries out and applies the polynomial.
    quint8 crc = 0;
    for (qsizetype i = 0; i < size; ++i) {
        crc ^= bytes[i];
        for (int bit = 0; bit < 8; ++bit)
            crc = quint8((crc & 0x80) ? (crc << 1) ^ 0x07 : crc << 1);
    }
    return crc;
}

quint32 reference_crc32(const uchar *bytes, qsizetype size)
{
    // Lowest bit first, hence the right shifts and the reflected polynomial. Start value and final
    // inversion cancel out for no bytes, giving 0.
    quint32 crc = 0xFFFFFFFFu;
    for (qsizetype i = 0; i < size; ++i) {
        crc ^= bytes[i];
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1u) ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
    }
    return ~crc;
}

void check_parse(const QByteArray &buffer)
{
    const auto *bytes = reinterpret_cast<const uchar *>(buffer.constData());
    const auto response = OTAManager::_parse_response(buffer);

    // The size comes first in the chain, so a buffer shorter than a header is never indexed.
    bool expected = buffer.size() >= OTA_HEADER_SIZE && bytes[0] == OTA_MAGIC_BYTE1 && bytes[1] == OTA_MAGIC_BYTE2;
    int length = 0;
    if (expected) {
        // Low byte first: 0x34 then 0x12 means 0x1234, 4660 payload bytes.
        length = bytes[3] | (bytes[4] << 8);
        // Bytes after the payload are allowed, hence ">=". The checksum covers the header bytes
        // before it and not the payload, so a changed payload byte still gives a response here.
        expected = buffer.size() >= OTA_HEADER_SIZE + length && bytes[5] == reference_crc8(bytes, OTA_HEADER_SIZE - 1);
    }
    FUZZ_CHECK(response.has_value() == expected,
               QStringLiteral("buffer %1").arg(QString::fromLatin1(buffer.left(16).toHex(' '))));
    if (!response)
        return;
    // A response at this point means the header was accepted above, so length holds the value read
    // from it.
    FUZZ_CHECK(response->cmd == bytes[2], QString());
    FUZZ_CHECK(response->payload.size() == length,
               QStringLiteral("payload %1, length field %2").arg(response->payload.size()).arg(length));
    FUZZ_CHECK(response->payload == buffer.mid(OTA_HEADER_SIZE, length), QString());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray input = fuzz_bytes(data, size);
    check_parse(input);

    FUZZ_CHECK(OTAManager::_calculate_crc8(input) == reference_crc8(data, input.size()), QString());
    FUZZ_CHECK(OTAManager::_calculate_crc32(input) == reference_crc32(data, input.size()), QString());

    // Whatever the host builds, the reader takes back whole, also with bytes after it.
    if (size >= 1) {
        const quint8 cmd = data[0];
        // The first byte serves as the command and the rest as payload, cut to what the length
        // field can hold. A one-byte input tests the empty payload.
        const QByteArray payload = input.mid(1, MAX_PAYLOAD);
        const QByteArray frame = OTAManager::_build_message(cmd, payload);
        FUZZ_CHECK(frame.size() == OTA_HEADER_SIZE + payload.size(), QString());
        for (const QByteArray &buffer : {frame, frame + input.left(8)}) {
            const auto response = OTAManager::_parse_response(buffer);
            FUZZ_CHECK(response && response->cmd == cmd && response->payload == payload,
                       QStringLiteral("round trip of code %1, %2 payload bytes").arg(cmd).arg(payload.size()));
        }
        // One byte short is never a frame.
        FUZZ_CHECK(!OTAManager::_parse_response(frame.chopped(1)), QString());
    }
    return 0;
}
