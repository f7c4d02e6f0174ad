// zelvo-cli's image commands: what `image info` reads from an image (as the window and flash read
// it) and what `image make` writes, against the simulator's own reading of the header and its own
// CRC-32; their refusals, which leave every file as it was; and a made image flashed with --wait.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

#include "cli_rig.h"
#include "device_frames.h"
#include "exit_status.h"

namespace df = device_frames;

namespace {

// In file order. Read as a little-endian word they give 0x46574D54, the form that `image info`
// prints.
const QByteArray MAGIC_BYTES = QByteArray::fromHex("544D5746");

// Eight digits, padded with zeros on the left: 1f becomes 0x0000001F. The sum is taken over all
// the bytes passed in, so for an image with a header the header is included.
QString crc_text(const QByteArray &image)
{
    return "0x" + QString::number(df::image_crc32(image), 16).toUpper().rightJustified(8, '0');
}

// Gives an empty array for a file that cannot be opened as well as for an empty one. make() relies
// on this when IN does not exist: empty before and empty after count as unchanged.
QByteArray read_file(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A raw image: a pattern with no header.
QByteArray raw_image(int size)
{
    // The bytes run 03, 0A, 11, 18 and so on, so they cannot be taken for the magic. As 7 is odd,
    // all 256 values occur before the pattern repeats, and a shifted or lost byte shows up in a
    // comparison.
    QByteArray bytes(size, '\0');
    for (int i = 0; i < size; ++i)
        bytes[i] = char((i * 7 + 3) & 0xFF);
    return bytes;
}

} // namespace

// Image commands need no device, so most tests use CliRig(0); only the last one flashes. Tests
// that create special files or compare folder listings use a scratch folder of their own, so files
// from other tests cannot get into them.
class TestCliImage : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir dir;

    // Stops the whole run on a failed write, since a test that went on would examine an absent or
    // older file.
    QString file(const QString &name, const QByteArray &bytes)
    {
        const QString path = dir.filePath(name);
        if (!write_file(path, bytes))
            qFatal("cannot write %s", qPrintable(path));
        return path;
    }

private slots:
    void info_readsAsTheWindowAndFlash_data()
    {
        QTest::addColumn<QByteArray>("image");
        QTest::addColumn<QString>("header_line");
        QTest::addColumn<QString>("window_shows");
        QTest::addColumn<QString>("version_word"); // empty: no header
        QTest::addColumn<int>("chunks");
        // Only the beginning of the last output line, so a row may stop after the part it cares
        // about.
        QTest::addColumn<QString>("flash_line");

        // 3000 bytes are 1024 + 1024 + 952, three chunks. The version word holds major, minor and
        // patch from the third byte down: 0x00020100 is 2.1.0.
        QTest::newRow("header 2.1.0, three chunks")
            << image_with_version(3000, 2, 1, 0) << "metadata header: version 2.1.0"
            << "2.1.0"
            << "0x00020100" << 3 << "flash: at least 2.7 s at the protocol's pace, 0.8 s with --fast";
        // The word's bytes are stored lowest first: 0C 0B 0A FF is 0xFF0A0B0C, which gives
        // 0A.0B.0C, or 10.11.12. The FF stays visible in the word but has no part in the version.
        QTest::newRow("top byte of the version word not read")
            << MAGIC_BYTES + QByteArray::fromHex("0C0B0AFF") + QByteArray(8, 'r') + raw_image(100)
            << "metadata header: version 10.11.12"
            << "10.11.12"
            << "0xFF0A0B0C" << 1 << "flash: at least 2.3 s";
        // The rows' times at the protocol's pace fit 2.1 s plus 0.2 s for each chunk: 2.1 + 256 x
        // 0.2 = 53.3 here, 2.1 + 3 x 0.2 = 2.7 in the first row. The floor with --fast is 0.8 s
        // for both sizes.
        QTest::newRow("256 KiB: the protocol's 53 s against --fast's floor")
            << image_with_version(256 * 1024, 1, 0, 0) << "metadata header: version 1.0.0"
            << "1.0.0"
            << "0x00010000" << 256 << "flash: at least 53.3 s at the protocol's pace, 0.8 s with --fast";
        // One byte over a full chunk has to count as a second chunk, so the division rounds up.
        QTest::newRow("a chunk and a byte")
            << image_without_header(1025) << "metadata header: none, the first four bytes are "
            << "No metadata"
            << "" << 2 << "flash: at least 2.5 s";
        // The same four bytes reversed, as they would lie if the word were stored highest byte
        // first. They must not be accepted as a header.
        QTest::newRow("magic in the other order")
            << QByteArray::fromHex("46574D54") + raw_image(60)
            << "metadata header: none, the first four bytes are 46 57 4D 54, not the magic 54 4D 57 46"
            << "No metadata"
            << "" << 1 << "flash: at least";
        // 4 + 11 = 15 bytes, one short of the 16-byte header. The correct magic is not enough, and
        // the window's text is "Unknown" here, not "No metadata".
        QTest::newRow("15 bytes with the magic: too short")
            << (MAGIC_BYTES + QByteArray(11, '\0')) << "metadata header: none, 15 bytes are too few for one (16)"
            << "Unknown"
            << "" << 1 << "flash: at least";
    }

    // The text and the JSON say the same, and match the simulator's own reading and CRC-32.
    void info_readsAsTheWindowAndFlash()
    {
        QFETCH(QByteArray, image);
        QFETCH(QString, header_line);
        QFETCH(QString, window_shows);
        QFETCH(QString, version_word);
        QFETCH(int, chunks);
        QFETCH(QString, flash_line);
        const QString path = file(QStringLiteral("image.bin"), image);
        // An empty version word in the row stands for an image without a header, and this choice
        // decides which lines are expected below.
        const bool has_header = !version_word.isEmpty();

        CliRig rig(0);
        QCOMPARE(rig.run({"image", "info", path}), exit_status::OK);
        QCOMPARE(rig.err(), QString());
        const QStringList lines = rig.out().split('\n', Qt::SkipEmptyParts);
        QCOMPARE(lines.first(), QStringLiteral("%1: %2 bytes").arg(path).arg(image.size()));
        QVERIFY2(lines.at(1).startsWith(header_line), qPrintable(rig.out()));
        QVERIFY2(lines.contains("the window shows: " + window_shows), qPrintable(rig.out()));
        QVERIFY2(lines.contains(QStringLiteral("CRC-32: %1, of all %2 bytes, header included, as flash sends them")
                                    .arg(crc_text(image))
                                    .arg(image.size())),
                 qPrintable(rig.out()));
        QVERIFY2(lines.contains(QStringLiteral("chunks: %1 of at most 1024 bytes").arg(chunks)), qPrintable(rig.out()));
        QVERIFY2(lines.last().startsWith(flash_line), qPrintable(rig.out()));
        if (has_header) {
            QVERIFY2(lines.contains("  magic: 0x46574D54 (bytes 54 4D 57 46)"), qPrintable(rig.out()));
            // The space after the word makes sure that it ends there, and the count makes sure
            // that it is printed once.
            QVERIFY2(lines.filter("  version word: " + version_word + " ").size() == 1, qPrintable(rig.out()));
            // The header's last eight bytes are shown but not interpreted. In the row filled with
            // 'r' they read 72 eight times.
            QVERIFY2(lines.contains("  bytes 8 to 15: " + QString::fromLatin1(image.mid(8, 8).toHex(' ').toUpper())
                                    + " (not read)"),
                     qPrintable(rig.out()));
        } else {
            // Without a header the output offers the command that adds one, with the real path as
            // its input and OUT left for the user to fill in.
            QVERIFY2(lines.contains("flash --wait: no version to check; give it one with zelvo-cli image make "
                                    "--version X.Y.Z "
                                    + path + " OUT"),
                     qPrintable(rig.out()));
        }

        // A new rig, because a rig's output gathers over its runs and the JSON document has to
        // stand alone.
        CliRig json_rig(0);
        QCOMPARE(json_rig.run({"image", "info", "--json", path}), exit_status::OK);
        const QJsonObject document = json_rig.json();
        QCOMPARE(document["command"].toString(), QStringLiteral("image info"));
        QCOMPARE(document["ok"].toBool(), true);
        const QJsonObject data = document["image"].toObject();
        QCOMPARE(data["size"].toInteger(), image.size());
        QCOMPARE(data["header"].toBool(), has_header);
        QCOMPARE(data["version_word"].toString(), version_word);
        // The key has to be there with a null value: for an absent key Qt returns an undefined
        // value, and isNull() is false for that.
        QCOMPARE(data["version"].isNull(), !has_header);
        QCOMPARE(data["window_shows"].toString(), window_shows);
        QCOMPARE(data["crc32"].toString(), crc_text(image));
        QCOMPARE(data["chunks"].toInt(), chunks);
        QVERIFY(data["flash_fast_seconds"].toDouble() < data["flash_seconds"].toDouble());
    }

    // A file name can hold escape sequences: the lines show them escaped, never as they are.
    // A name is shown as it is, its control characters escaped, and never taken for a place of
    // the line's own words.
    void info_andMake_hostileName_shownAsItIs_data()
    {
        QTest::addColumn<QString>("raw");
        QTest::addColumn<QString>("made");
        QTest::addColumn<QString>("raw_shown");
        QTest::addColumn<QString>("made_shown");
        // The escape byte must come out as the four visible characters \x1B; the rest of the name
        // is unchanged.
        QTest::newRow("an escape sequence") << "fw\x1b[2J.bin"
                                            << "made\x1b[2J.bin"
                                            << "fw\\x1B[2J.bin"
                                            << "made\\x1B[2J.bin";
        // "%1" and "%2" are what QString::arg() replaces. A name put in by one arg() call and
        // searched by the next would have its own text replaced.
        QTest::newRow("placeholders of the line") << "fw%1.bin"
                                                  << "made%1%2.bin"
                                                  << "fw%1.bin"
                                                  << "made%1%2.bin";
    }
    void info_andMake_hostileName_shownAsItIs()
    {
        QFETCH(QString, raw);
        QFETCH(QString, made);
        QFETCH(QString, raw_shown);
        QFETCH(QString, made_shown);
        const QString raw_path = file(raw, raw_image(100));
        const QString made_path = dir.filePath(made);
        CliRig rig(0);
        QCOMPARE(rig.run({"image", "info", raw_path}), exit_status::OK);
        QCOMPARE(rig.run({"image", "make", "--version", "1.0.0", raw_path, made_path}), exit_status::OK);
        QVERIFY(!rig.out().contains(QChar(0x1b)));
        // The output of both runs is gathered in order, so the line of `image info` comes first
        // and those of `image make` after it.
        QVERIFY2(rig.out().startsWith(dir.filePath(raw_shown) + ": 100 bytes\n"), qPrintable(rig.out()));
        // 100 raw bytes and the 16-byte header make 116.
        QVERIFY2(rig.out().contains(dir.filePath(made_shown) + ": 116 bytes, version 1.0.0, CRC-32 0x"),
                 qPrintable(rig.out()));
        QVERIFY2(rig.out().contains("(" + dir.filePath(raw_shown) + " behind a 16-byte metadata header)\n"),
                 qPrintable(rig.out()));
    }

    void info_refused_data()
    {
        // Names both the file in the scratch folder and what is set up there; "missing" creates
        // nothing.
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("reason");
        QTest::newRow("no such file") << "missing" << exit_status::FAILED << "No such file";
        QTest::newRow("empty file") << "empty" << exit_status::FAILED << "Firmware file is empty";
        QTest::newRow("a folder") << "folder" << exit_status::FAILED << "Not a regular file";
        // Opening a FIFO would wait for a writer for good.
        QTest::newRow("a FIFO") << "fifo" << exit_status::FAILED << "Not a regular file";
        // Mistakes in the command line itself end with USAGE, unlike files that cannot be taken,
        // which end with FAILED.
        QTest::newRow("no file named") << "none" << exit_status::USAGE << "image info needs FILE";
        QTest::newRow("two files") << "two" << exit_status::USAGE << "too many arguments";
    }

    // One line on standard error; with --json the document says so too.
    void info_refused()
    {
        QFETCH(QString, kind);
        QFETCH(int, status);
        QFETCH(QString, reason);
        QTemporaryDir scratch;
        const QString path = scratch.filePath(kind);
        // The arguments for one file. "none" takes the path away again and "two" adds it a second
        // time.
        QStringList arguments{"image", "info", "--json", path};
        if (kind == "empty")
            QVERIFY(write_file(path, QByteArray("")));
        else if (kind == "folder")
            QVERIFY(QDir().mkdir(path));
        else if (kind == "fifo")
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        else if (kind == "none")
            arguments.removeLast();
        else if (kind == "two")
            arguments.append(path);

        CliRig rig(0);
        QCOMPARE(rig.run(arguments), status);
        // With --json the message still goes to standard error, so standard output holds nothing
        // but the document.
        QCOMPARE(rig.err_lines().size(), 1);
        QVERIFY2(rig.err().contains(reason), qPrintable(rig.err()));
        // The default of true makes a document without "ok" fail; a plain toBool() would give
        // false and let it pass.
        QCOMPARE(rig.json()["ok"].toBool(true), false);
        QCOMPARE(rig.json()["status"].toInt(), status);
        QVERIFY(!rig.json().contains("image"));
    }

    void make_data()
    {
        QTest::addColumn<QString>("in");  // raw, headed, empty, missing
        QTest::addColumn<QString>("out"); // new, file, read-only, in, link-to-in, folder, fifo, dangling, no-folder
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("error"); // empty for success

        // `forced` adds --force to the same version. Rows that are refused even with it show that
        // the option allows replacing a regular file and nothing more.
        const QStringList version{"--version", "2.1.0"};
        const QStringList forced = version + QStringList{"--force"};
        QTest::newRow("a new file") << "raw"
                                    << "new" << version << exit_status::OK << "";
        QTest::newRow("an existing file with --force") << "raw"
                                                       << "file" << forced << exit_status::OK << "";
        QTest::newRow("a read-only file with --force: it keeps its mode")
            << "raw"
            << "read-only" << forced << exit_status::OK << "";
        QTest::newRow("an existing file without --force")
            << "raw"
            << "file" << version << exit_status::FAILED << "exists: give --force to replace it";
        // make() builds this input with version 3.0.1, which the message has to quote.
        QTest::newRow("IN has a header") << "headed"
                                         << "new" << version << exit_status::FAILED
                                         << "already has a metadata header (version 3.0.1)";
        QTest::newRow("IN empty") << "empty"
                                  << "new" << version << exit_status::FAILED << "Firmware file is empty";
        QTest::newRow("IN missing") << "missing"
                                    << "new" << version << exit_status::FAILED << "No such file";
        // --force does not lift this refusal: writing OUT would replace the only copy of the raw
        // build.
        QTest::newRow("OUT is IN, even with --force")
            << "raw"
            << "in" << forced << exit_status::FAILED << "give another name for the image with its header";
        // The two paths differ as text, so the refusal must come from finding that both lead to
        // the same file.
        QTest::newRow("OUT a link to IN")
            << "raw"
            << "link-to-in" << forced << exit_status::FAILED << "give another name for the image with its header";
        QTest::newRow("OUT a folder") << "raw"
                                      << "folder" << forced << exit_status::FAILED << "is not a regular file";
        // Opening a FIFO for writing would wait until something reads from it, so its type has to
        // be checked before it is opened.
        QTest::newRow("OUT a FIFO") << "raw"
                                    << "fifo" << forced << exit_status::FAILED << "is not a regular file";
        QTest::newRow("OUT a link to nothing") << "raw"
                                               << "dangling" << forced << exit_status::FAILED << "is a link to nothing";
        QTest::newRow("OUT in a folder that is not there")
            << "raw"
            << "no-folder" << version << exit_status::FAILED << "cannot write";
        QTest::newRow("version of two numbers") << "raw"
                                                << "new" << QStringList{"--version", "2.1"} << exit_status::USAGE
                                                << "--version takes X.Y.Z, each a number from 0 to 255, not '2.1'";
        // Each number takes one byte of the version word, so 256 is the first value that does not
        // fit.
        QTest::newRow("version above 255")
            << "raw"
            << "new" << QStringList{"--version", "2.256.0"} << exit_status::USAGE << "not '2.256.0'";
        QTest::newRow("no version") << "raw"
                                    << "new" << QStringList{} << exit_status::USAGE
                                    << "image make needs --version X.Y.Z";
    }

    // OUT is the header and IN, byte for byte; a refusal leaves IN and OUT as they were and makes
    // no file.
    void make()
    {
        QFETCH(QString, in);
        QFETCH(QString, out);
        QFETCH(QStringList, options);
        QFETCH(int, status);
        QFETCH(QString, error);
        QTemporaryDir scratch;
        // 2500 bytes, so a successful OUT has 2516.
        const QByteArray raw = raw_image(2500);
        const QByteArray headed = image_with_version(2500, 3, 0, 1);
        const QByteArray old_out("an older image");
        const QString in_path = scratch.filePath("in.bin");
        if (in == "raw")
            QVERIFY(write_file(in_path, raw));
        else if (in == "headed")
            QVERIFY(write_file(in_path, headed));
        else if (in == "empty")
            QVERIFY(write_file(in_path, QByteArray("")));
        QString out_path = scratch.filePath("out.bin");
        if (out == "file" || out == "read-only")
            QVERIFY(write_file(out_path, old_out));
        // Done after the old content is written, because the file then loses its write permission.
        // The mode set here is 0444, which is checked at the end.
        if (out == "read-only")
            QVERIFY(QFile::setPermissions(out_path, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
        else if (out == "in")
            out_path = in_path;
        else if (out == "link-to-in")
            QVERIFY(QFile::link(in_path, out_path));
        else if (out == "folder")
            QVERIFY(QDir().mkdir(out_path));
        else if (out == "fifo")
            QCOMPARE(::mkfifo(QFile::encodeName(out_path).constData(), 0600), 0);
        else if (out == "dangling")
            QVERIFY(QFile::link(scratch.filePath("nowhere"), out_path));
        else if (out == "no-folder")
            out_path = scratch.filePath("no-folder/out.bin");
        // Hidden and System make the listing include dot files, FIFOs and links to nothing, so a
        // temporary file left under a hidden name would be noticed.
        const QStringList before = QDir(scratch.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System);
        const QByteArray in_before = read_file(in_path);

        CliRig rig(0);
        QCOMPARE(rig.run(QStringList{"image", "make"} + options + QStringList{in_path, out_path}), status);
        // Checked before success and refusal part ways, as IN must stay the same in both. It also
        // covers the rows where OUT is IN or a link to it.
        QCOMPARE(read_file(in_path), in_before);
        if (!error.isEmpty()) {
            QCOMPARE(rig.err_lines().size(), 1);
            QVERIFY2(rig.err().contains(error), qPrintable(rig.err()));
            QCOMPARE(rig.out(), QString());
            // Nothing new, nothing left half-written beside OUT, an existing OUT whole.
            QCOMPARE(QDir(scratch.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System), before);
            // The only refusal in which OUT is a separate file with content of its own; in the
            // other rows the listing or the check of IN covers it.
            if (out == "file")
                QCOMPARE(read_file(out_path), old_out);
            return;
        }
        const QByteArray made = read_file(out_path);
        // The whole header: the magic, then 00 01 02 00, which is the word 0x00020100 for 2.1.0
        // stored lowest byte first, then eight zero bytes. The raw image follows unchanged.
        QCOMPARE(made, QByteArray::fromHex("544D5746"
                                           "00010200"
                                           "0000000000000000")
                           + raw);
        // The CRC-32 is that of the finished file, header included, which is what flash sends.
        QCOMPARE(rig.out(), QStringLiteral("%1: 2516 bytes, version 2.1.0, CRC-32 %2 (%3 behind a 16-byte metadata "
                                           "header)\n")
                                .arg(out_path, crc_text(made), in_path));
        // Just IN and OUT may remain, so a temporary file used while writing must be gone after
        // success too.
        QCOMPARE(QDir(scratch.path()).entryList(QDir::Files | QDir::Hidden | QDir::System),
                 QStringList({"in.bin", "out.bin"}));
        if (out == "read-only") {
            // "struct" is required here because stat is also the name of the function called
            // below.
            struct stat status_of
            {};
            QCOMPARE(::stat(QFile::encodeName(out_path).constData(), &status_of), 0);
            // The mask removes the file type bits and keeps the permissions, which must still be
            // the 0444 given to the old file.
            QCOMPARE(status_of.st_mode & 07777, mode_t(0444));
        }
    }

    // A full disk: the write fails as a whole, the OUT there before stays whole, and no temporary
    // file is left. Needs a small tmpfs, which only root can mount.
    void make_diskFull_outStaysWhole()
    {
        QTemporaryDir scratch;
        const QString mount_point = scratch.filePath("small");
        QVERIFY(QDir().mkdir(mount_point));
        QProcess mount;
        // 64 KiB cannot hold the raw image of 200 KiB, so the write is bound to run out of space.
        mount.start("mount", {"-t", "tmpfs", "-o", "size=64k", "tmpfs", mount_point});
        if (!mount.waitForFinished() || mount.exitCode() != 0)
            QSKIP("cannot mount a small tmpfs here (needs root)");
        // Set up as soon as the mount has succeeded, so a failing check, which returns early,
        // still unmounts. It is declared after `scratch` and so runs before it, and the folder is
        // no longer a mount point when it is removed.
        const auto unmount = qScopeGuard([&] { QProcess::execute("umount", {mount_point}); });
        // Placed outside the small file system, where it would not fit.
        const QString in_path = file("big-raw.bin", raw_image(200 * 1024));
        const QString out_path = QDir(mount_point).filePath("out.bin");
        QVERIFY(write_file(out_path, "an older image"));

        CliRig rig(0);
        QCOMPARE(rig.run({"image", "make", "--version", "1.0.0", "--force", in_path, out_path}), exit_status::FAILED);
        // The text after the path is the system's reason and is left open.
        QVERIFY2(rig.err().startsWith("zelvo-cli: cannot write " + out_path + ": "), qPrintable(rig.err()));
        QCOMPARE(read_file(out_path), QByteArray("an older image"));
        // Without the dot entries the listing can be compared with a fixed list: the old OUT and
        // no remains of the failed write.
        QCOMPARE(QDir(mount_point).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
                 QStringList{"out.bin"});
    }

    // The way the image commands are meant to be used with the simulator: a raw build made an
    // image, flashed with --wait, and the device comes back running its version.
    void make_thenFlashWait_deviceComesBackRunningIt()
    {
        const QString raw = file("build.bin", raw_image(3000));
        const QString image = dir.filePath("firmware-2.1.0.bin");
        CliRig rig;
        // A short silence after APPLY, so the tool can see the device go away before it returns.
        rig.device().set_reboot_silence_ms(300);
        // The raw build has no version to wait for and is refused. The same rig and device can
        // then be used for the real flash.
        QCOMPARE(rig.run({"flash", "-p", rig.port(), raw, "--wait", "5"}), exit_status::FAILED);
        // The advice names the very file that was given, and the next step follows it.
        QVERIFY2(rig.err().contains("give it one with zelvo-cli image make --version X.Y.Z " + raw + " OUT"),
                 qPrintable(rig.err()));
        QCOMPARE(rig.run({"image", "make", "--version", "2.1.0", raw, image}), exit_status::OK);
        QCOMPARE(rig.run({"flash", "-p", rig.port(), image, "--wait", "10", "--fast"}), exit_status::OK);
        // Compares whole lines, because contains() on a list looks for an equal entry, not for a
        // part of one.
        QVERIFY2(rig.out().split('\n').contains("came back running 2.1.0"), qPrintable(rig.out() + rig.err()));
    }
};

// No window is needed, so the tests run on a core application. The .moc file below holds the
// meta-object code of the test class, which is defined in this .cpp.
QTEST_GUILESS_MAIN(TestCliImage)
#include "test_cli_image.moc"
