/*
 * Describes a firmware image file, or writes a copy of it with a metadata header in front. Both
 * commands load the image through load_image(), have firmware_header read its beginning, take the
 * CRC from OTAManager and report as a JSON document or as text. A problem leaves through
 * run.refuse() before anything is reported. make() finishes its checks on both names and on the
 * size before it opens the output, so a refusal there leaves an existing file untouched.
 */
#include "image_commands.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSaveFile>

#include <cmath>
#include <new>
#include <optional>
#include <sys/stat.h>

#include "command_run.h"
#include "device_link.h"
#include "exit_status.h"
#include "firmware_file.h"
#include "firmware_header.h"
#include "json_report.h"
#include "ota_manager.h"
#include "terminal_text.h"
#include "transfer_estimate.h"

namespace image_commands {

namespace {

constexpr int SECONDS_PER_MINUTE = 60;

// Padded with zeros to eight digits, so 66051 gives 0x00010203. Only the digits are put in upper
// case, not the "0x".
QString hex32(quint32 value)
{
    return QStringLiteral("0x") + QString::number(value, 16).toUpper().rightJustified(8, QLatin1Char('0'));
}

// "54 4D 57 46": bytes as they stand in the file.
QString hex_bytes(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.toHex(' ').toUpper());
}

// A path as one word of a shell command, quoted only where it must be.
QString shell_word(const QString &text)
{
    // The pattern has to match the whole text and needs at least one character, so an empty path
    // is quoted too, as ''.
    static const QRegularExpression plain(
        QRegularExpression::anchoredPattern(QStringLiteral("[A-Za-z0-9_./:@%+=,-]+")));
    if (plain.match(text).hasMatch())
        return text;
    // Nothing can be escaped inside single quotes, so a quote in the text closes the string, adds
    // an escaped quote and opens the string again: it's becomes 'it'\''s'.
    return QLatin1Char('\'') + QString(text).replace(QLatin1Char('\''), QStringLiteral("'\\''")) + QLatin1Char('\'');
}

// Tenths of a second under a minute; above, as the flash's progress says a time.
QString time_text(double seconds)
{
    if (seconds < SECONDS_PER_MINUTE)
        return QStringLiteral("%1 s").arg(seconds, 0, 'f', 1);
    // Rounded up to whole seconds, so 75.2 is passed on as 76.
    return duration_text(qint64(std::ceil(seconds)));
}

// The least time a flash of the image takes: opening the port, then the upload itself; to the
// millisecond, as the reports give times.
double flash_floor_seconds(qint64 bytes, const OTAManager::Pace &pace)
{
    constexpr double MS_PER_S = 1000;
    // Multiplying, rounding and dividing keeps three decimals: 12.34567 becomes 12.346.
    // START_QUIET is added as it is, so it has to be in seconds like the upload's time.
    return std::round((DeviceLink::START_QUIET + upload_floor_seconds(bytes, pace)) * MS_PER_S) / MS_PER_S;
}

// The image as flash reads it; the refusal in *error.
std::optional<QByteArray> load_image(const QString &path, QString *error)
{
    // Running out of memory becomes an ordinary refusal here, since an image can be large. *error
    // is written only when nothing is returned.
    try {
        firmware_file::Loaded loaded = firmware_file::load(path);
        if (loaded.ok())
            return std::move(loaded.image);
        *error = QStringLiteral("%1: %2").arg(path, loaded.error);
    } catch (const std::bad_alloc &) {
        *error = QStringLiteral("%1: the image does not fit in memory").arg(path);
    }
    return std::nullopt;
}

// Whether the two names are one file (a path and a link to it, two hard links).
bool same_file(const QString &a, const QString &b)
{
    // The device number is compared along with the inode because inode numbers are unique only
    // within one file system. stat() follows links; if it fails for either name, the two count as
    // different files.
    struct stat first = {};
    struct stat second = {};
    return ::stat(QFile::encodeName(a).constData(), &first) == 0
           && ::stat(QFile::encodeName(b).constData(), &second) == 0 && first.st_dev == second.st_dev
           && first.st_ino == second.st_ino;
}

// The reason OUT may not be written, or empty.
QString output_problem(const QString &in, const QString &out, bool force)
{
    // The order of the checks matters: the same-file test comes before the one for --force, so
    // --force cannot make an image overwrite itself.
    const QFileInfo target(out);
    // exists() follows a link and is false for one that names nothing, so isSymLink() is asked as
    // well; otherwise such a link would pass as a free name.
    if (!target.exists() && !target.isSymLink())
        return {};
    if (same_file(in, out))
        return QStringLiteral("%1 is %2 itself: give another name for the image with its header").arg(out, in);
    if (!force)
        return QStringLiteral("%1 exists: give --force to replace it").arg(out);
    // A link is followed to the file it names; one that names nothing would be written elsewhere.
    if (!target.exists())
        return QStringLiteral("%1 is a link to nothing: give the file's own name").arg(out);
    // Replacing a device node or a folder by renaming over it would take it away.
    if (!target.isFile())
        return QStringLiteral("%1 is not a regular file").arg(out);
    return {};
}

} // namespace

// The path goes through shell_word() so that the command can be pasted into a shell even when the
// path holds spaces. OUT stays in the text as a word for the user to replace.
QString header_remedy(const QString &image)
{
    return QStringLiteral("give it one with zelvo-cli image make --version X.Y.Z %1 OUT").arg(shell_word(image));
}

int info(CommandRun &run)
{
    const QString path = run.invocation.arguments.first();
    QString error;
    const std::optional<QByteArray> image = load_image(path, &error);
    if (!image)
        return run.refuse(exit_status::FAILED, error);

    // left() gives what there is when the image is shorter than READ_SIZE, so a tiny or empty file
    // needs no test of its own here.
    const QByteArray start = image->left(firmware_header::READ_SIZE);
    const firmware_header::Version version = firmware_header::parse(start);
    const std::optional<firmware_header::Fields> fields = firmware_header::fields(start);
    const bool has_header = version.status == firmware_header::Version::Found;
    const quint32 crc = OTAManager::_calculate_crc32(*image);
    const qint64 chunks = chunk_count(image->size());
    const double paced = flash_floor_seconds(image->size(), OTAManager::PROTOCOL_PACE);
    const double fast = flash_floor_seconds(image->size(), OTAManager::FAST_PACE);
    const QString shown = firmware_header::version_text(start);

    if (run.invocation.json) {
        // Keeps the header's keys in the JSON with or without a header: their value is then null,
        // not an empty string.
        const auto or_null = [has_header](const QString &text) {
            return has_header ? QJsonValue(text) : QJsonValue(QJsonValue::Null);
        };
        // The arguments of or_null() are worked out before it looks at has_header, so each use of
        // fields needs its own test to avoid reading an empty optional.
        const QJsonObject data{
            {QStringLiteral("file"), path},
            {QStringLiteral("size"), image->size()},
            {QStringLiteral("header"), has_header},
            {QStringLiteral("magic"), or_null(fields ? hex32(fields->magic) : QString())},
            {QStringLiteral("version"), or_null(version.text)},
            {QStringLiteral("version_word"), or_null(fields ? hex32(fields->version_word) : QString())},
            {QStringLiteral("header_rest"),
             or_null(fields ? QString::fromLatin1(fields->rest.toHex().toUpper()) : QString())},
            {QStringLiteral("window_shows"), shown},
            {QStringLiteral("crc32"), hex32(crc)},
            {QStringLiteral("chunks"), chunks},
            {QStringLiteral("chunk_size"), CHUNK_SIZE},
            {QStringLiteral("flash_seconds"), paced},
            {QStringLiteral("flash_fast_seconds"), fast},
        };
        // The empty third and fourth arguments stand for no error and no devices; the data goes in
        // under the key "image".
        run.output.out_line(QString::fromUtf8(
            json_report::document(run.invocation.command, exit_status::OK, {}, {}, {{QStringLiteral("image"), data}})));
        return exit_status::OK;
    }

    const QByteArray magic_bytes = QByteArray::fromHex("544D5746");
    // Both values go into a single arg() call, which replaces all the markers at once, so a path
    // that itself holds "%2" is not filled in by mistake.
    QStringList lines{QStringLiteral("%1: %2 bytes").arg(path, QString::number(image->size()))};
    switch (version.status) {
    case firmware_header::Version::Found:
        lines.append(QStringLiteral("metadata header: version %1").arg(version.text));
        // Reading fields without a test relies on firmware_header::fields() giving a value
        // whenever parse() says Found.
        lines.append(QStringLiteral("  magic: %1 (bytes %2)").arg(hex32(fields->magic), hex_bytes(magic_bytes)));
        // Each part is one byte of the word: 0x00010203 gives major 1, minor 2 and patch 3.
        lines.append(QStringLiteral("  version word: %1 (major %2, minor %3, patch %4; the top byte is not read)")
                         .arg(hex32(fields->version_word))
                         .arg((fields->version_word >> 16) & 0xFF)
                         .arg((fields->version_word >> 8) & 0xFF)
                         .arg(fields->version_word & 0xFF));
        lines.append(QStringLiteral("  bytes 8 to 15: %1 (not read)").arg(hex_bytes(fields->rest)));
        break;
    case firmware_header::Version::TooShort:
        lines.append(QStringLiteral("metadata header: none, %1 bytes are too few for one (%2)")
                         .arg(image->size())
                         .arg(firmware_header::MIN_SIZE));
        break;
    case firmware_header::Version::NoMagic:
        lines.append(QStringLiteral("metadata header: none, the first four bytes are %1, not the magic %2")
                         .arg(hex_bytes(image->left(4)), hex_bytes(magic_bytes)));
        break;
    }
    lines.append(QStringLiteral("the window shows: %1").arg(shown));
    lines.append(has_header
                     ? QStringLiteral("flash --wait: checks that the device comes back running %1").arg(version.text)
                     : QStringLiteral("flash --wait: no version to check; ") + header_remedy(path));
    lines.append(QStringLiteral("CRC-32: %1, of all %2 bytes, header included, as flash sends them")
                     .arg(hex32(crc))
                     .arg(image->size()));
    lines.append(QStringLiteral("chunks: %1 of at most %2 bytes").arg(chunks).arg(CHUNK_SIZE));
    lines.append(QStringLiteral("flash: at least %1 at the protocol's pace, %2 with --fast, each with the device's "
                                "own answers on top")
                     .arg(time_text(paced), time_text(fast)));
    // Made printable just before output, since the path in these lines may hold control
    // characters. The JSON above gets the path unchanged.
    for (const QString &line : lines)
        run.output.out_line(terminal_text::printable(line));
    return exit_status::OK;
}

int make(CommandRun &run)
{
    const QString in = run.invocation.arguments.at(0);
    const QString out = run.invocation.arguments.at(1);
    // The parser has checked it.
    const quint32 version_word = firmware_header::version_word(run.invocation.header_version).value_or(0);

    QString error;
    const std::optional<QByteArray> image = load_image(in, &error);
    if (!image)
        return run.refuse(exit_status::FAILED, error);
    const firmware_header::Version existing = firmware_header::parse(image->left(firmware_header::READ_SIZE));
    // Going on would put a second header in front of the first one.
    if (existing.status == firmware_header::Version::Found)
        return run.refuse(exit_status::FAILED,
                          QStringLiteral("%1 already has a metadata header (version %2): flash sends it as it is")
                              .arg(in, existing.text));
    // Compares against the limit less the header's size, so an image of exactly MAX_SIZE -
    // MIN_SIZE bytes still passes.
    if (image->size() > firmware_file::MAX_SIZE - firmware_header::MIN_SIZE)
        return run.refuse(exit_status::FAILED,
                          QStringLiteral("%1: with a header it would be more than the %2 bytes an upload can announce")
                              .arg(in, QString::number(firmware_file::MAX_SIZE)));
    const QString problem = output_problem(in, out, run.invocation.force);
    if (!problem.isEmpty())
        return run.refuse(exit_status::FAILED, problem);

    // The whole output is put together in memory, so its size and CRC can be taken from the very
    // bytes that are written.
    const QByteArray made = firmware_header::make(version_word) + *image;
    // The file it replaces keeps its mode: QSaveFile gives a read-only one its owner's write bit.
    struct stat replaced = {};
    // The mode has to be read before commit(), because the rename puts a new file in the old one's
    // place. When OUT does not exist, replacing is false and no mode is set afterwards.
    const bool replacing = ::stat(QFile::encodeName(out).constData(), &replaced) == 0;
    // Written beside OUT and renamed over it once whole: an existing OUT stays as it was until then,
    // and a failed write leaves nothing behind.
    QSaveFile file(out);
    // Each step runs only if the one before it succeeded. A short write counts as a failure:
    // commit() is then not reached and QSaveFile drops its temporary file.
    const bool written = file.open(QIODevice::WriteOnly) && file.write(made) == made.size() && file.commit();
    if (!written)
        return run.refuse(exit_status::FAILED, QStringLiteral("cannot write %1: %2").arg(out, file.errorString()));
    // The mask keeps the permission, set-ID and sticky bits and drops the file type: a mode of
    // 0100644 is set as 0644.
    if (replacing)
        ::chmod(QFile::encodeName(out).constData(), replaced.st_mode & 07777);

    // Read back from the finished bytes, so the report names the version the file really holds and
    // not the one asked for.
    const QString version = firmware_header::parse(made).text;
    const quint32 crc = OTAManager::_calculate_crc32(made);
    if (run.invocation.json) {
        const QJsonObject data{{QStringLiteral("file"), out},
                               {QStringLiteral("source"), in},
                               {QStringLiteral("size"), made.size()},
                               {QStringLiteral("version"), version},
                               {QStringLiteral("crc32"), hex32(crc)}};
        run.output.out_line(QString::fromUtf8(
            json_report::document(run.invocation.command, exit_status::OK, {}, {}, {{QStringLiteral("image"), data}})));
        return exit_status::OK;
    }
    run.output.out_line(terminal_text::printable(QStringLiteral("%1: %2 bytes, version %3, CRC-32 %4 (%5 behind a "
                                                                "%6-byte metadata header)")
                                                     .arg(out, QString::number(made.size()), version, hex32(crc), in,
                                                          QString::number(firmware_header::MIN_SIZE))));
    return exit_status::OK;
}

} // namespace image_commands
