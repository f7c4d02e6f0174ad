/*
 * Checks the reading and writing of the 16-byte header at the start of a firmware image: four
 * magic bytes, a version word with its lowest byte first, and eight further bytes. parse() is
 * tried on bytes in memory, file_version() on paths, where each failure becomes a text to show,
 * and version_word() on typed versions. The last test builds a header with make() and reads it
 * back with parse() and fields(), so writer and reader cannot drift apart.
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
    // Four version bytes bring this to 16 bytes, the least that parse() accepts; left(15) falls
    // one short.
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
    void versionWord_data();
    void versionWord();
    void make_layoutAsTheReaderReadsIt();
};

void TestFirmwareHeader::parse_data()
{
    using Version = firmware_header::Version;
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<Version::Status>("status");
    QTest::addColumn<QString>("text");

    QTest::newRow("empty") << QByteArray() << Version::TooShort << "";
    // Length is judged before content: the magic is there, yet the status is TooShort.
    QTest::newRow("15 bytes with the magic")
        << header(QByteArray::fromHex("03020100")).left(15) << Version::TooShort << "";
    // The bytes 03 02 01 00 form the word 0x00010203, whose lower three bytes are major 1, minor 2
    // and patch 3.
    QTest::newRow("version 1.2.3") << header(QByteArray::fromHex("03020100")) << Version::Found << "1.2.3";
    // The word is 0xFF0A0B0C: 0A, 0B and 0C give 10.11.12, and FF does not show in the text.
    QTest::newRow("top byte ignored") << header(QByteArray::fromHex("0C0B0AFF")) << Version::Found << "10.11.12";
    // The same four magic bytes reversed, in a header of full length, so only their order can be
    // the cause.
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
    // One zero byte fewer than the next row: too short gives "Unknown", while long enough but
    // without the magic gives "No metadata".
    QTest::newRow("short file") << "file" << QByteArray(15, '\0') << "Unknown";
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
    // "missing" matches no branch, so nothing exists at the path. The file is closed at the end of
    // its block, before file_version() reads it.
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
    // "Error: No such file*" accepts "Error: No such file or directory". The message prints the
    // actual text, which a bare startsWith() check would not show.
    if (expected.endsWith('*'))
        QVERIFY2(version.startsWith(expected.chopped(1)), qPrintable(version));
    else
        QCOMPARE(version, expected);
}

void TestFirmwareHeader::versionWord_data()
{
    QTest::addColumn<QString>("text");
    // Signed and wider than the 32-bit word, so that -1 cannot be mistaken for a version.
    QTest::addColumn<qint64>("word"); // -1: refused

    // Each number takes one byte: 1 << 16 | 2 << 8 | 3 is 0x010203.
    QTest::newRow("1.2.3") << "1.2.3" << qint64(0x010203);
    QTest::newRow("zeros") << "0.0.0" << qint64(0);
    QTest::newRow("largest") << "255.255.255" << qint64(0xFFFFFF);
    QTest::newRow("two numbers") << "1.2" << qint64(-1);
    QTest::newRow("four numbers") << "1.2.3.4" << qint64(-1);
    // One more than a byte holds; let through, it would spill into the byte above.
    QTest::newRow("256") << "256.0.0" << qint64(-1);
    QTest::newRow("leading zero, which the window would not show") << "01.2.3" << qint64(-1);
    // QString::toInt() accepts signs and surrounding blanks, so a plain conversion of each part
    // would let some of these rows pass.
    QTest::newRow("sign") << "+1.2.3" << qint64(-1);
    QTest::newRow("minus") << "1.-2.3" << qint64(-1);
    QTest::newRow("letter") << "1.2.x" << qint64(-1);
    QTest::newRow("empty part") << "1..3" << qint64(-1);
    QTest::newRow("empty") << "" << qint64(-1);
    QTest::newRow("blank before") << " 1.2.3" << qint64(-1);
    // In a regular expression, $ also matches before a final line break, so such a pattern would
    // accept this.
    QTest::newRow("line break after") << "1.2.3\n" << qint64(-1);
    QTest::newRow("v prefix") << "v1.2.3" << qint64(-1);
}

void TestFirmwareHeader::versionWord()
{
    QFETCH(QString, text);
    QFETCH(qint64, word);
    const std::optional<quint32> read = firmware_header::version_word(text);
    // "0.0.0" is a valid version with the word 0, so success has to be read from has_value(), not
    // from the number.
    QCOMPARE(read.has_value(), word >= 0);
    if (read)
        QCOMPARE(qint64(*read), word);
}

// The bytes of the documented layout, and the reader finds in them what was written.
void TestFirmwareHeader::make_layoutAsTheReaderReadsIt()
{
    const QByteArray made = firmware_header::make(0x0A0B0C);
    // The word 0x0A0B0C is written lowest byte first as 0C 0B 0A 00, and the remaining eight bytes
    // are zero.
    QCOMPARE(made, QByteArray::fromHex("544D5746"
                                       "0C0B0A00"
                                       "0000000000000000"));
    // Bytes after the header do not disturb the version.
    QCOMPARE(firmware_header::parse(made + "body").text, QStringLiteral("10.11.12"));
    const std::optional<firmware_header::Fields> fields = firmware_header::fields(made);
    QVERIFY(fields);
    QCOMPARE(fields->magic, firmware_header::MAGIC);
    QCOMPARE(fields->version_word, quint32(0x0A0B0C));
    QCOMPARE(fields->rest, QByteArray(8, '\0'));
    // Like parse(), fields() needs all 16 bytes; with 15 it returns nothing rather than a partly
    // filled result.
    QVERIFY(!firmware_header::fields(made.left(15)));
}

QTEST_GUILESS_MAIN(TestFirmwareHeader)
#include "test_firmware_header.moc"
