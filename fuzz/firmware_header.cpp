// The metadata header at the start of an image: version, too short or no magic.
#include "firmware_header.h"
#include "fuzz_check.h"

#include <algorithm>
#include <cstdint>

namespace {

constexpr size_t HEADER_SIZE = 16;
// In file order. The test rig builds the same four bytes by storing 0x46574D54 low byte first.
constexpr uint8_t MAGIC[] = {0x54, 0x4D, 0x57, 0x46};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    using Version = firmware_header::Version;
    const Version version = firmware_header::parse(fuzz_bytes(data, size));
    Version expected;
    // The size is tested first because the branches below read data[0] to data[6], which a shorter
    // input may not have. The version is stored lowest part first: bytes 4, 5 and 6 holding 3, 2
    // and 1 give "1.2.3".
    if (size < HEADER_SIZE)
        expected = {Version::TooShort, {}};
    else if (!std::equal(std::begin(MAGIC), std::end(MAGIC), data))
        expected = {Version::NoMagic, {}};
    else
        expected = {Version::Found, QStringLiteral("%1.%2.%3").arg(data[6]).arg(data[5]).arg(data[4])};
    FUZZ_CHECK(version.status == expected.status && version.text == expected.text,
               QStringLiteral("%1 bytes gave %2 (%3), expected %4 (%5)")
                   .arg(size)
                   .arg(int(version.status))
                   .arg(version.text)
                   .arg(int(expected.status))
                   .arg(expected.text));
    return 0;
}
