#include "firmware_header.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringList>
#include <QtEndian>

namespace firmware_header {

namespace {

constexpr int VERSION_PARTS = 3;
constexpr unsigned VERSION_PART_MAX = 0xFF;

quint32 read_le32(const QByteArray &data, int offset)
{
    // The cast through unsigned char keeps a byte such as 0x80 from sign-extending and setting the
    // higher bits.
    const auto byte = [&](int i) { return static_cast<quint32>(static_cast<unsigned char>(data.at(offset + i))); };
    return byte(0) | (byte(1) << 8) | (byte(2) << 16) | (byte(3) << 24);
}

QString error_text(const QString &reason)
{
    return QStringLiteral("Error: ") + reason;
}

} // namespace

Version parse(const QByteArray &start)
{
    // This also guards the reads below: read_le32() checks no bounds itself, and the two words
    // take up bytes 0 to 7.
    if (start.size() < MIN_SIZE)
        return {Version::TooShort, {}};
    if (read_le32(start, MAGIC_OFFSET) != MAGIC)
        return {Version::NoMagic, {}};
    const quint32 version = read_le32(start, VERSION_OFFSET);
    // A word of 0x00010203 gives 1, 2 and 3, shown as "1.2.3"; the top byte is ignored.
    const unsigned major = (version >> 16) & 0xFF;
    const unsigned minor = (version >> 8) & 0xFF;
    const unsigned patch = version & 0xFF;
    return {Version::Found, QStringLiteral("%1.%2.%3").arg(major).arg(minor).arg(patch)};
}

std::optional<Fields> fields(const QByteArray &start)
{
    if (start.size() < MIN_SIZE)
        return std::nullopt;
    return Fields{read_le32(start, MAGIC_OFFSET), read_le32(start, VERSION_OFFSET),
                  start.mid(REST_OFFSET, MIN_SIZE - REST_OFFSET)};
}

std::optional<quint32> version_word(const QString &text)
{
    // Anchored as a whole: "$" alone would let a final line break through.
    static const QRegularExpression number(QRegularExpression::anchoredPattern(QStringLiteral("0|[1-9][0-9]{0,2}")));
    const QStringList parts = text.split(QLatin1Char('.'));
    if (parts.size() != VERSION_PARTS)
        return std::nullopt;
    quint32 word = 0;
    for (const QString &part : parts) {
        if (!number.match(part).hasMatch() || part.toUInt() > VERSION_PART_MAX)
            return std::nullopt;
        word = (word << 8) | part.toUInt();
    }
    return word;
}

QByteArray make(quint32 version_word)
{
    QByteArray header(MIN_SIZE, '\0');
    qToLittleEndian(MAGIC, header.data() + MAGIC_OFFSET);
    qToLittleEndian(version_word, header.data() + VERSION_OFFSET);
    return header;
}

QString file_version(const QString &path)
{
    // A missing file is left to open(), whose reason is the system's own.
    const QFileInfo info(path);
    if (info.exists() && !info.isFile())
        return error_text(QStringLiteral("Not a regular file"));

    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return error_text(file.errorString());
    const QByteArray start = file.read(READ_SIZE);
    // An empty result with an error set is a failed read, not an empty file.
    if (start.isEmpty() && file.error() != QFileDevice::NoError)
        return error_text(file.errorString());
    file.close();
    return version_text(start);
}

QString version_text(const QByteArray &start)
{
    const Version version = parse(start);
    switch (version.status) {
    case Version::Found:
        return version.text;
    case Version::TooShort:
        return QStringLiteral("Unknown");
    case Version::NoMagic:
        break;
    }
    return QStringLiteral("No metadata");
}

} // namespace firmware_header
