/*
 * Drives an OTATab widget through its public fields and checks what the user would see: labels,
 * the upload button, the log and the emitted signals. Temporary firmware images with a chosen
 * header go in, and the tab's file_picker hook is replaced by a lambda, so a click on select_btn
 * runs the whole choice without a dialog. The version parser is also tested alone through its
 * static method. Tests build their own tab and folder, so no widget state carries over from one to
 * the next.
 */
#include "ota_tab.h"
#include "widgets/progress_button.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>

#include <sys/stat.h>

#include "firmware_file.h"

namespace {
// Returns the full path, or an empty string when the file could not be opened or written. QVERIFY
// can't report from here, since it returns void from the function it stands in, so callers check
// for the empty string. The file is closed, and its buffer flushed, by the time the caller has the
// path.
QString write_file(const QTemporaryDir &dir, const QString &name, const QByteArray &bytes)
{
    const QString path = dir.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        return QString();
    return path;
}

// An empty log gives a list of one empty string, not an empty list, because split keeps empty
// parts. Tests for an empty log therefore look at toPlainText() instead.
QStringList log_lines(const OTATab &tab)
{
    return tab.logs->toPlainText().split(QLatin1Char('\n'));
}

// The magic as it lies in the file, then a version word, then the eight bytes not read.
QByteArray image(const QByteArray &version_bytes, int total_size = 16)
{
    QByteArray bytes = QByteArray::fromHex("544D5746") + version_bytes;
    // Pads to total_size with a non-zero filler, so a parser that reads past the version word
    // would show wrong numbers. With four version bytes and the default size, 16 - 8 = 8 filler
    // bytes are added.
    bytes.append(total_size - bytes.size(), '\xAA');
    return bytes;
}
} // namespace

// Qt Test runs the private slots in the order declared here. A slot whose name ends in _data isn't
// a test itself: it fills the rows for the slot of the same name without the suffix, so the two
// must be renamed together.
class TestOtaTab : public QObject
{
    Q_OBJECT
private slots:
    void extractVersion_fromHeaderBytes_data();
    void extractVersion_fromHeaderBytes();
    void extractVersion_missingFileGivesError();
    void initialState_textsAndDisabledUpload();
    void cancel_keepsStateBeforeAndAfterAChoice();
    void secondChoice_replacesPathLabelsAndLogsBoth();
    void choice_pathWithoutSlashShownWhole();
    void choice_notAnImageFile_refusedEarlierChoiceStays_data();
    void choice_notAnImageFile_refusedEarlierChoiceStays();
    void upload_logsThenEmitsStarted();
    void progressAndReset_driveButtonAndStatus();
    void appendLog_emptyTextGivesEmptyLine();
};

// The version word is little-endian: the third byte is the major number, the second the minor and
// the first the patch. Bytes 03 02 01 00 thus read as "1.2.3". "Unknown" means fewer than 16
// bytes, "No metadata" a full header without the magic.
void TestOtaTab::extractVersion_fromHeaderBytes_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("expected");

    QTest::newRow("empty file") << QByteArray() << "Unknown";
    // Three version bytes make the image 4 + 3 + 9 filler = 16 bytes before the cut to 15. The
    // magic is whole, so only the missing last byte leads to "Unknown".
    QTest::newRow("15 bytes with the magic") << image(QByteArray::fromHex("030201")).left(15) << "Unknown";
    QTest::newRow("16 bytes, version 1.2.3") << QByteArray::fromHex("544D5746030201000000000000000000") << "1.2.3";
    // 0C 0B 0A FF gives 0x0A.0x0B.0x0C, that is 10.11.12; the FF in the highest byte must not show
    // up in the text.
    QTest::newRow("top byte of the version word ignored") << image(QByteArray::fromHex("0C0B0AFF")) << "10.11.12";
    QTest::newRow("all-zero version") << image(QByteArray::fromHex("00000000")) << "0.0.0";
    QTest::newRow("largest numbers") << image(QByteArray::fromHex("FFFEFD00")) << "253.254.255";
    QTest::newRow("magic bytes in the other order")
        << QByteArray::fromHex("46574D54030201000000000000000000") << "No metadata";
    QTest::newRow("16 bytes of something else") << QByteArray(16, '\0') << "No metadata";
    QTest::newRow("header at the start of a large image") << image(QByteArray::fromHex("07060500"), 4096) << "5.6.7";
}

void TestOtaTab::extractVersion_fromHeaderBytes()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, expected);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = write_file(dir, QStringLiteral("fw.bin"), bytes);
    QVERIFY(!path.isEmpty());
    QCOMPARE(OTATab::_extract_firmware_version(path), expected);
}

void TestOtaTab::extractVersion_missingFileGivesError()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // Only the name is made, never the file, so the read has to fail.
    const QString path = dir.filePath(QStringLiteral("removed.bin"));

    const QString result = OTATab::_extract_firmware_version(path);
    QVERIFY2(result.startsWith(QStringLiteral("Error: ")), qPrintable(result));
    // The reason is the system's own text, not an empty tail.
    QVERIFY(result.size() > QStringLiteral("Error: ").size());
}

void TestOtaTab::initialState_textsAndDisabledUpload()
{
    OTATab tab;
    QCOMPARE(tab.file_label->text(), QStringLiteral("No file selected"));
    QCOMPARE(tab.select_btn->text(), QStringLiteral("📁 Select Firmware"));
    QCOMPARE(tab.current_version_label->text(), QStringLiteral("Not connected"));
    QCOMPARE(tab.new_version_label->text(), QStringLiteral("N/A"));
    QCOMPARE(tab.status_label->text(), QStringLiteral("Ready"));
    QCOMPARE(tab.upload_btn->text(), QStringLiteral("⚡ Upload Firmware"));
    QVERIFY(!tab.upload_btn->isEnabled());
    QVERIFY(!tab.firmware_path.has_value());
    QVERIFY(tab.logs->toPlainText().isEmpty());
    QVERIFY(tab.logs->isReadOnly());
    QCOMPARE(tab.logs->maximumHeight(), 150);

    // The window and its tests find the fields by name.
    QCOMPARE(tab.findChild<QLabel *>(QStringLiteral("file_label")), tab.file_label);
    QCOMPARE(tab.findChild<QPushButton *>(QStringLiteral("select_btn")), tab.select_btn);
    QCOMPARE(tab.findChild<QLabel *>(QStringLiteral("current_version_label")), tab.current_version_label);
    QCOMPARE(tab.findChild<QLabel *>(QStringLiteral("new_version_label")), tab.new_version_label);
    QCOMPARE(tab.findChild<QLabel *>(QStringLiteral("status_label")), tab.status_label);
    QCOMPARE(tab.findChild<ProgressButton *>(QStringLiteral("upload_btn")), tab.upload_btn);
    QCOMPARE(tab.findChild<QTextEdit *>(QStringLiteral("logs")), tab.logs);

    tab.set_current_version(QStringLiteral("2.4.1"));
    QCOMPARE(tab.current_version_label->text(), QStringLiteral("2.4.1"));
}

// An empty string from the picker stands for a cancelled dialog. It is tried both with nothing
// chosen and after a valid choice, as a cancel must neither set nor clear anything, nor add a log
// line.
void TestOtaTab::cancel_keepsStateBeforeAndAfterAChoice()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = write_file(dir, QStringLiteral("a.bin"), image(QByteArray::fromHex("03020100")));
    QVERIFY(!path.isEmpty());

    OTATab tab;
    QString answer;
    int asked = 0;
    // Captures by reference, so assigning to answer decides what the next click gets, and asked
    // proves that the click did reach the picker. The first answer is a null string, which is a
    // cancel.
    tab.file_picker = [&]() {
        ++asked;
        return answer;
    };

    tab.select_btn->click();
    QCOMPARE(asked, 1);
    QVERIFY(!tab.firmware_path.has_value());
    QCOMPARE(tab.file_label->text(), QStringLiteral("No file selected"));
    QCOMPARE(tab.new_version_label->text(), QStringLiteral("N/A"));
    QVERIFY(!tab.upload_btn->isEnabled());
    QVERIFY(tab.logs->toPlainText().isEmpty());

    answer = path;
    tab.select_btn->click();
    const QString logs_after_choice = tab.logs->toPlainText();

    answer.clear();
    tab.select_btn->click();
    QCOMPARE(asked, 3);
    QCOMPARE(tab.firmware_path.value_or(QString()), path);
    QCOMPARE(tab.file_label->text(), QStringLiteral("a.bin"));
    QCOMPARE(tab.new_version_label->text(), QStringLiteral("1.2.3"));
    QVERIFY(tab.upload_btn->isEnabled());
    QCOMPARE(tab.logs->toPlainText(), logs_after_choice);
}

void TestOtaTab::secondChoice_replacesPathLabelsAndLogsBoth()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString first = write_file(dir, QStringLiteral("first.bin"), image(QByteArray::fromHex("03020100")));
    // 64 bytes without the magic are still accepted as firmware: the version label says "No
    // metadata", but the path is taken.
    const QString second = write_file(dir, QStringLiteral("second.img"), QByteArray(64, 'x'));
    QVERIFY(!first.isEmpty() && !second.isEmpty());

    OTATab tab;
    QStringList answers = {first, second};
    // Hands out one path per click. takeFirst needs a non-empty list, so a tab that asked twice
    // for one click would break the test.
    tab.file_picker = [&]() { return answers.takeFirst(); };

    tab.select_btn->click();
    QCOMPARE(tab.firmware_path.value_or(QString()), first);
    QCOMPARE(tab.file_label->text(), QStringLiteral("first.bin"));
    QCOMPARE(tab.new_version_label->text(), QStringLiteral("1.2.3"));
    QVERIFY(tab.upload_btn->isEnabled());

    tab.select_btn->click();
    QCOMPARE(tab.firmware_path.value_or(QString()), second);
    QCOMPARE(tab.file_label->text(), QStringLiteral("second.img"));
    QCOMPARE(tab.new_version_label->text(), QStringLiteral("No metadata"));
    QCOMPARE(log_lines(tab),
             QStringList({QStringLiteral("Selected: ") + first, QStringLiteral("Selected: ") + second}));
}

// A bare name has no slash to cut the file name at, so the label must show all of it. The name is
// relative, hence the file has to exist in the current folder while the choice is examined.
void TestOtaTab::choice_pathWithoutSlashShownWhole()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(!write_file(dir, QStringLiteral("bare-firmware.bin"), QByteArray(64, 'x')).isEmpty());
    const QString before = QDir::currentPath();
    QVERIFY(QDir::setCurrent(dir.path()));

    OTATab tab;
    tab.file_picker = []() { return QStringLiteral("bare-firmware.bin"); };
    tab.select_btn->click();
    // The current folder belongs to the whole process. It is put back before the comparisons
    // because a failing QCOMPARE returns at once and would leave later tests in a folder that has
    // been deleted.
    QVERIFY(QDir::setCurrent(before));

    QCOMPARE(tab.file_label->text(), QStringLiteral("bare-firmware.bin"));
    QCOMPARE(log_lines(tab), QStringList{QStringLiteral("Selected: bare-firmware.bin")});
    QVERIFY(tab.upload_btn->isEnabled());
    QCOMPARE(tab.new_version_label->text(), QStringLiteral("No metadata"));
}

// Only a regular file that can be sent is taken, judged before a byte is read (opening a FIFO
// would block for good); a refused choice leaves the earlier one, or none, as it was.
void TestOtaTab::choice_notAnImageFile_refusedEarlierChoiceStays_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("earlier_choice");
    QTest::addColumn<QString>("reason"); // "{path}" stands for the refused path
    QTest::newRow("FIFO, nothing chosen before") << "fifo" << false << "Not a regular file: {path}";
    QTest::newRow("FIFO after a choice") << "fifo" << true << "Not a regular file: {path}";
    QTest::newRow("/dev/zero") << "zero" << true << "Not a regular file: {path}";
    QTest::newRow("4 GiB + 1 bytes, sparse") << "huge" << true << "Firmware too large";
    QTest::newRow("empty file") << "empty" << true << "Firmware file is empty";
    QTest::newRow("missing file") << "missing" << true << "Failed to read firmware: No such file or directory";
}

void TestOtaTab::choice_notAnImageFile_refusedEarlierChoiceStays()
{
    QFETCH(QString, kind);
    QFETCH(bool, earlier_choice);
    QFETCH(QString, reason);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString good = write_file(dir, QStringLiteral("good.bin"), image(QByteArray::fromHex("03020100")));
    QString bad = dir.filePath(QStringLiteral("bad.bin"));
    if (kind == QLatin1String("fifo")) {
        QCOMPARE(::mkfifo(QFile::encodeName(bad).constData(), 0600), 0);
    } else if (kind == QLatin1String("zero")) {
        bad = QStringLiteral("/dev/zero");
    } else if (kind != QLatin1String("missing")) {
        QFile file(bad);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // Resizing sets the length without writing data, so the oversized file takes up almost no
        // disk space. For the "empty" kind the length is 0; the "missing" kind skips this branch,
        // and nothing is created.
        QVERIFY(file.resize(kind == QLatin1String("huge") ? firmware_file::MAX_SIZE + 1 : 0));
    }

    OTATab tab;
    QString answer = good;
    tab.file_picker = [&]() { return answer; };
    if (earlier_choice)
        tab.select_btn->click();
    // Taken after the optional first choice, so it is either empty or holds that choice's
    // "Selected:" line.
    const QString log_before = tab.logs->toPlainText();

    answer = bad;
    tab.select_btn->click();

    // The refusal is the one line added: no "Selected:" line.
    const QString refusal = QStringLiteral("ERROR: ") + reason.replace(QStringLiteral("{path}"), bad);
    // With an earlier choice the log is its "Selected:" line, a line break and the refusal.
    // Without one, the refusal is the whole text, with no leading blank line.
    QCOMPARE(tab.logs->toPlainText(), log_before.isEmpty() ? refusal : log_before + QLatin1Char('\n') + refusal);
    if (earlier_choice) {
        QCOMPARE(tab.firmware_path.value_or(QString()), good);
        QCOMPARE(tab.file_label->text(), QStringLiteral("good.bin"));
        QCOMPARE(tab.new_version_label->text(), QStringLiteral("1.2.3"));
        QVERIFY(tab.upload_btn->isEnabled());
    } else {
        QVERIFY(!tab.firmware_path.has_value());
        QCOMPARE(tab.file_label->text(), QStringLiteral("No file selected"));
        QCOMPARE(tab.new_version_label->text(), QStringLiteral("N/A"));
        QVERIFY(!tab.upload_btn->isEnabled());
    }
}

void TestOtaTab::upload_logsThenEmitsStarted()
{
    OTATab tab;
    QSignalSpy started(&tab, &OTATab::ota_started);
    QSignalSpy finished(&tab, &OTATab::ota_finished);
    QVERIFY(started.isValid());
    QVERIFY(finished.isValid());

    QString log_at_emit;
    // The lambda runs inside the emit, as both objects live in one thread, and keeps the log as it
    // stood then. Were the line logged after the signal, log_at_emit would be empty.
    connect(&tab, &OTATab::ota_started, this, [&]() { log_at_emit = tab.logs->toPlainText(); });

    // No file is chosen here, so the button is still disabled, and click() does nothing on a
    // disabled button.
    tab.upload_btn->setEnabled(true);
    tab.upload_btn->click();
    QCOMPARE(started.count(), 1);
    QCOMPARE(log_at_emit, QStringLiteral("Starting firmware upload..."));
    // The window reports the end; the tab never does.
    QCOMPARE(finished.count(), 0);
}

// The percentage is a suffix on the button text: 42 gives "(42%)", and a reset removes it.
// reset_upload_state also returns the status label to "Ready", which is why another text is set
// there first.
void TestOtaTab::progressAndReset_driveButtonAndStatus()
{
    OTATab tab;
    tab.set_progress(42);
    QCOMPARE(tab.upload_btn->text(), QStringLiteral("⚡ Upload Firmware (42%)"));
    QCOMPARE(tab.upload_btn->progress(), 42);

    tab.reset_progress();
    QCOMPARE(tab.upload_btn->text(), QStringLiteral("⚡ Upload Firmware"));

    tab.set_progress(100);
    tab.status_label->setText(QStringLiteral("Upload complete"));
    tab.reset_upload_state();
    QCOMPARE(tab.upload_btn->progress(), 0);
    QCOMPARE(tab.upload_btn->text(), QStringLiteral("⚡ Upload Firmware"));
    QCOMPARE(tab.status_label->text(), QStringLiteral("Ready"));
}

void TestOtaTab::appendLog_emptyTextGivesEmptyLine()
{
    OTATab tab;
    tab.append_log(QStringLiteral("one"));
    tab.append_log(QString());
    tab.append_log(QStringLiteral("three"));
    // Counts text blocks, one per appended line. An empty text must still take a block of its own,
    // so "three" is in block 2 and block 1, counted from zero, is blank.
    QCOMPARE(tab.logs->document()->blockCount(), 3);
    QCOMPARE(tab.logs->document()->findBlockByNumber(1).text(), QString());

    tab.clear_logs();
    QVERIFY(tab.logs->toPlainText().isEmpty());
}

// The moc file is included after this because the Q_OBJECT class is declared in a source file and
// not in a header; its slots could not be found by name without that code.
QTEST_MAIN(TestOtaTab)
#include "test_ota_tab.moc"
