// The metadata header at the start of an image file, read back through the file system.
#include "fuzz_check.h"
#include "ota_tab.h"

#include <QTemporaryDir>
#include <cstdint>
#include <cstdio>

namespace {

constexpr size_t HEADER_SIZE = 16;
constexpr uint8_t MAGIC[] = {0x54, 0x4D, 0x57, 0x46};

QString image_path;

bool write_image(const uint8_t *data, size_t size)
{
    std::FILE *file = std::fopen(image_path.toLocal8Bit().constData(), "wb");
    if (!file)
        return false;
    const bool ok = std::fwrite(data, 1, size, file) == size;
    return std::fclose(file) == 0 && ok;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    // One file for the whole run, rewritten for each input.
    static QTemporaryDir dir;
    if (!dir.isValid())
        fuzz_fail("no temporary directory");
    image_path = dir.filePath(QStringLiteral("image.bin"));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (!write_image(data, size))
        fuzz_fail("cannot write the image file");

    const QString version = OTATab::_extract_firmware_version(image_path);
    QString expected;
    if (size < HEADER_SIZE)
        expected = QStringLiteral("Unknown");
    else if (!std::equal(std::begin(MAGIC), std::end(MAGIC), data))
        expected = QStringLiteral("No metadata");
    else
        expected = QStringLiteral("%1.%2.%3").arg(data[6]).arg(data[5]).arg(data[4]);
    FUZZ_CHECK(version == expected, QStringLiteral("%1 bytes gave %2, expected %3").arg(size).arg(version, expected));
    return 0;
}
