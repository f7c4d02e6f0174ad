/*
 * Checks that firmware_file::check() and firmware_file::load() accept and refuse the same paths
 * for the same reasons. Each row puts one kind of thing at a path in a temporary directory, or
 * uses a device node, then compares the reason, where an empty one means accepted. load() must
 * also return the exact bytes on success and none on failure.
 */
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

#include "firmware_file.h"

namespace {

enum class Kind { Image, Empty, Missing, Directory, Fifo, CharDevice, TooLarge, LargestAllowed };

} // namespace

// The macro specialises a global template, so it has to stand outside the unnamed namespace.
Q_DECLARE_METATYPE(Kind)

class TestFirmwareFile : public QObject
{
    Q_OBJECT

private slots:
    // Neither the check nor the load blocks or reads what is not a regular, bounded, non-empty
    // file; each says why in the text the upload log shows after "ERROR: ".
    void checkAndLoad_data()
    {
        QTest::addColumn<Kind>("kind");
        QTest::addColumn<QString>("reason"); // "{path}" stands for the file's path
        QTest::addColumn<bool>("load_too");  // the largest allowed image is only checked, not read

        QTest::newRow("regular image") << Kind::Image << QString() << true;
        QTest::newRow("empty file") << Kind::Empty << QStringLiteral("Firmware file is empty") << true;
        // The part after the colon is the system's own text for a missing file.
        QTest::newRow("missing file") << Kind::Missing
                                      << QStringLiteral("Failed to read firmware: No such file or directory") << true;
        QTest::newRow("directory") << Kind::Directory << QStringLiteral("Not a regular file: {path}") << true;
        QTest::newRow("FIFO without a writer") << Kind::Fifo << QStringLiteral("Not a regular file: {path}") << true;
        QTest::newRow("/dev/zero") << Kind::CharDevice << QStringLiteral("Not a regular file: {path}") << true;
        QTest::newRow("4 GiB + 1 bytes, sparse") << Kind::TooLarge << QStringLiteral("Firmware too large") << true;
        QTest::newRow("4 GiB - 1 bytes, sparse") << Kind::LargestAllowed << QString() << false;
    }

    void checkAndLoad()
    {
        QFETCH(Kind, kind);
        QFETCH(QString, reason);
        QFETCH(bool, load_too);

        const QTemporaryDir dir;
        QVERIFY(dir.isValid());
        // QByteArrayLiteral takes the length from the literal, so the zero byte does not cut the
        // image short, and a load that stopped at it would fail the comparison.
        const QByteArray image = QByteArrayLiteral("TMWF\x03\x02\x01\x00 image bytes");
        QString path = dir.filePath(QStringLiteral("fw.bin"));
        switch (kind) {
        case Kind::Image:
            write(path, image);
            break;
        case Kind::Empty:
            // Writes nothing, but opening the file creates it with size 0.
            write(path, {});
            break;
        case Kind::Missing:
            break;
        case Kind::Directory:
            QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("fw.bin")));
            break;
        case Kind::Fifo:
            // No one opens the other end, so a plain open for reading would hang here.
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
            break;
        case Kind::CharDevice:
            path = QStringLiteral("/dev/zero");
            break;
        case Kind::TooLarge:
        case Kind::LargestAllowed: {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            // A hole, not 4 GB of writes.
            QVERIFY(file.resize(firmware_file::MAX_SIZE + (kind == Kind::TooLarge ? 1 : 0)));
            break;
        }
        }
        // Has to follow the switch, since the CharDevice case changes path: the reason then reads
        // "Not a regular file: /dev/zero".
        reason.replace(QStringLiteral("{path}"), path);

        QCOMPARE(firmware_file::check(path), reason);
        if (!load_too)
            return;
        const firmware_file::Loaded loaded = firmware_file::load(path);
        QCOMPARE(loaded.error, reason);
        QCOMPARE(loaded.ok(), reason.isEmpty());
        QCOMPARE(loaded.image, reason.isEmpty() ? image : QByteArray());
    }

private:
    // A failed check in here returns from write() only: the row is marked as failed, but
    // checkAndLoad() carries on.
    static void write(const QString &path, const QByteArray &bytes)
    {
        // Closed on return, which flushes the bytes before check() and load() look at the file.
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(bytes), qint64(bytes.size()));
    }
};

QTEST_GUILESS_MAIN(TestFirmwareFile)
#include "test_firmware_file.moc"
