/*
 * Checks how a version is read from the first bytes of a firmware image, in two table-driven
 * tests. The parse test works on bytes in memory and compares both a status and a text. The
 * fileVersion test puts such bytes, a FIFO, a directory or nothing at a path and compares the
 * single string file_version returns, which carries the failures in words as well.
 */
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

#include "firmware_header.h"

namespace {

// The magic, these four version bytes and eight bytes of the header's rest.
QByteArray header(const QByteArray &version_bytes)
{
    // 4 + 4 + 8 = 16 bytes, the shortest length that gets past TooShort in the rows below; cut to
    // 15, the same header fails.
    return QByteArray::fromHex("544D5746") + version_bytes + QByteArray(8, '\0');
}

} // namespace

Q_DECLARE_METATYPE(firmware_header::Version::Status)

class TestFirmwareHeader : public QObject
{
    Q_OBJECT

private slots:
    void parse_data();
    void parse();
    void fileVersion_data();
    void fileVersion();
};

void TestFirmwareHeader::parse_data()
{
    using Version = firmware_header::Version;
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<Version::Status>("status");
    QTest::addColumn<QString>("text");

    QTest::newRow("empty") << QByteArray() << Version::TooShort << "";
    QTest::newRow("15 bytes with the magic")
        << header(QByteArray::fromHex("03020100")).left(15) << Version::TooShort << "";
    // The version bytes run from the last part to the first: 03, 02, 01 read as 1.2.3, and the
    // fourth byte does not show in the text.
    QTest::newRow("version 1.2.3") << header(QByteArray::fromHex("03020100")) << Version::Found << "1.2.3";
    QTest::newRow("top byte ignored") << header(QByteArray::fromHex("0C0B0AFF")) << Version::Found << "10.11.12";
    // Sixteen bytes long, so the length passes and the order of the magic's bytes alone decides.
    QTest::newRow("magic in the other order")
        << QByteArray::fromHex("46574D54030201000000000000000000") << Version::NoMagic << "";
    QTest::newRow("header of a long image")
        << header(QByteArray::fromHex("07060500")) + QByteArray(4096, 'x') << Version::Found << "5.6.7";
}

void TestFirmwareHeader::parse()
{
    QFETCH(QByteArray, bytes);
    QFETCH(firmware_header::Version::Status, status);
    QFETCH(QString, text);
    const firmware_header::Version version = firmware_header::parse(bytes);
    QCOMPARE(version.status, status);
    QCOMPARE(version.text, text);
}

void TestFirmwareHeader::fileVersion_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("expected"); // ending in "*": a prefix

    QTest::newRow("image with header") << "file" << header(QByteArray::fromHex("03020100")) << "1.2.3";
    QTest::newRow("short file") << "file" << QByteArray(15, '\0') << "Unknown";
    // One zero byte more than the row above gets past the length check, so the absent magic is
    // what is reported.
    QTest::newRow("no magic") << "file" << QByteArray(16, '\0') << "No metadata";
    QTest::newRow("missing file") << "missing" << QByteArray() << "Error: No such file*";
    // Opening a FIFO for reading waits for a writer: refused before it is opened.
    QTest::newRow("FIFO") << "fifo" << QByteArray() << "Error: Not a regular file";
    QTest::newRow("directory") << "directory" << QByteArray() << "Error: Not a regular file";
}

void TestFirmwareHeader::fileVersion()
{
    QFETCH(QString, kind);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, expected);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath("image.bin");
    // The kind "missing" matches no branch, so nothing is created at path.
    if (kind == "file") {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(bytes), bytes.size());
    } else if (kind == "fifo") {
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    } else if (kind == "directory") {
        QVERIFY(QDir(dir.path()).mkdir("image.bin"));
    }

    const QString version = firmware_header::file_version(path);
    // The asterisk is cut off before comparing: "Error: No such file*" accepts any text that
    // starts with "Error: No such file".
    if (expected.endsWith('*'))
        QVERIFY2(version.startsWith(expected.chopped(1)), qPrintable(version));
    else
        QCOMPARE(version, expected);
}

QTEST_GUILESS_MAIN(TestFirmwareHeader)
#include "test_firmware_header.moc"
