// The window's firmware upload: from the tab's request through the device's answers to the
// watchdog and the trace coming back, against a simulated device on a pseudo-terminal.

#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QTimer>
#include <QtTest>

#include <zlib.h>

#include <sys/stat.h>

#include <atomic>
#include <functional>
#include <memory>

#include "config_manager.h"
#include "config_tab.h"
#include "debug_tab.h"
#include "firmware_file.h"
#include "hardware_test_tab.h"
#include "ota_manager.h"
#include "ota_tab.h"
#include "widgets/progress_button.h"
#include "window_rig.h"

namespace {

const QString BUTTON_TEXT = QStringLiteral("⚡ Upload Firmware");
// Three chunks: 1024, 1024 and 452 bytes.
constexpr int IMAGE_SIZE = 2500;
constexpr int UPLOAD_WAIT_MS = 10000;

// A good upload's four steps, each heading with the line that reports it done.
const QStringList STEP_LINES = {
    "Step 1/4: Initialize OTA",    "Flash erased, ready for upload",        "Step 2/4: Uploading firmware",
    "All chunks uploaded",         "Step 3/4: Verifying firmware",          "Verification OK",
    "Step 4/4: Applying firmware", "Firmware applied, device rebooting...",
};
const QStringList CLOSING_LINES = {
    QStringLiteral("✅ Firmware upload completed"),
    QString(),
    QStringLiteral("📋 Next steps:"),
    QStringLiteral("  1. StationZelvo is rebooting (~2 seconds)"),
    QStringLiteral("  2. Bootloader will copy Slot B → Slot A (~8 seconds)"),
    QStringLiteral("  3. Bootloader validates the new firmware"),
    QStringLiteral("  4. Application starts with new firmware"),
    QString(),
    QStringLiteral("⏱️ Total time: ~10-12 seconds"),
    QStringLiteral("💡 The device will disconnect automatically"),
};

quint32 image_crc32(const QByteArray &image)
{
    return quint32(crc32(0L, reinterpret_cast<const Bytef *>(image.constData()), uInt(image.size())));
}

quint32 chunk_offset(const Request &request)
{
    const auto byte = [&](int i) { return quint32(quint8(request.payload.at(i))); };
    return byte(0) | byte(1) << 8 | byte(2) << 16 | byte(3) << 24;
}

bool is_frame(const Request &request, quint8 cmd)
{
    return request.kind == Request::Frame && request.cmd == cmd;
}

int count_frames(const QList<Request> &requests, quint8 cmd)
{
    int n = 0;
    for (const Request &request : requests)
        n += is_frame(request, cmd) ? 1 : 0;
    return n;
}

// What the window looked like at one event-loop pass during the upload.
struct Snapshot
{
    QString status;
    int button_progress = 0;
    QString button_text;
    bool ping_active = false;
    bool config_tab_enabled = false;
    bool trace_attached = false;
};

} // namespace

class TestOtaFlow : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void upload_succeeds_logsEverythingAndRestoresWatchdog();
    void progressAbove100_statusUnclamped_buttonFull();
    void stepFails_uploadEndsFailed_data();
    void stepFails_uploadEndsFailed();
    void fileRemovedAfterChoice_failsWithoutUpload();
    void notConnected_refusedAndFinishedFalse();
    void disconnectDuringUpload_failsAtNextExchange_data();
    void disconnectDuringUpload_failsAtNextExchange();
    void secondRequest_refusedWhileUploadOwnsLink_data();
    void secondRequest_refusedWhileUploadOwnsLink();
    void fileChangedAfterChoice_refusedBeforeInit_data();
    void fileChangedAfterChoice_refusedBeforeInit();
    void fileRewrittenAfterChoice_logsNewVersionAndSendsIt();
    void secondUploadWithinResetDelay_keepsButtonAndStatus();
    void failedRequestAfterSuccess_resetStillComes();

private:
    void connect_device();
    QString write_image(const QString &name, const QByteArray &bytes);
    QStringList log_lines() const { return rig->ota_logs()->toPlainText().split(QLatin1Char('\n')); }
    QString console_text() const { return rig->debug_text(); }

    std::unique_ptr<WindowRig> rig;
    std::unique_ptr<QTemporaryDir> dir;
};

void TestOtaFlow::init()
{
    rig = std::make_unique<WindowRig>();
    QVERIFY(rig->start());
    dir = std::make_unique<QTemporaryDir>();
    QVERIFY(dir->isValid());
}

void TestOtaFlow::cleanup()
{
    rig->stop_sampling();
    // Every box the window showed was unexpected here.
    QCOMPARE(rig->closer.titles(), QStringList());
    rig.reset();
    dir.reset();
}

void TestOtaFlow::connect_device()
{
    rig->click_connect();
    QVERIFY(rig->link_open());
    QVERIFY(rig->ping_timer()->isActive());
}

QString TestOtaFlow::write_image(const QString &name, const QByteArray &bytes)
{
    const QString path = dir->filePath(name);
    return write_file(path, bytes) ? path : QString();
}

void TestOtaFlow::upload_succeeds_logsEverythingAndRestoresWatchdog()
{
    rig->enable_logging()->setChecked(true);
    connect_device();
    QVERIFY(console_text().contains(QLatin1String("version?")));

    const QByteArray image = WindowRig::pattern_image(IMAGE_SIZE, 1);
    const QString path = dir->filePath(QStringLiteral("fw.bin"));
    QVERIFY(rig->choose_image(path, image));

    // One snapshot per status text, in the order the texts appeared.
    QStringList statuses;
    QMap<QString, Snapshot> during;
    rig->sample([&] {
        if (!rig->window.ota_in_progress())
            return;
        Snapshot s{rig->ota_status_label()->text(), rig->upload_btn()->progress(),
                   rig->upload_btn()->text(),       rig->ping_timer()->isActive(),
                   rig->config_tab()->isEnabled(),  bool(rig->config_client()->debug_callback)};
        if (!during.contains(s.status))
            statuses.append(s.status);
        during.insert(s.status, s);
    });

    QSignalSpy finished(rig->ota_tab(), &OTATab::ota_finished);
    QVERIFY(finished.isValid());
    rig->device.clear_requests();
    rig->upload_btn()->click();
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, UPLOAD_WAIT_MS);
    QCOMPARE(finished.at(0).at(0).toBool(), true);
    QElapsedTimer since_end;
    since_end.start();

    // The device got the image whole, and nothing but update frames went out during the upload.
    QCOMPARE(rig->device.received_image(), image);
    QVERIFY(rig->device.applied());
    const QList<Request> sent = rig->device.requests();
    QVERIFY(!sent.isEmpty());
    QVERIFY(is_frame(sent.first(), OTA_CMD_INIT));
    QVERIFY(is_frame(sent.last(), OTA_CMD_APPLY));
    for (const Request &request : sent)
        QCOMPARE(request.kind, Request::Frame);

    QStringList expected = {
        QStringLiteral("Selected: %1").arg(path),
        QStringLiteral("Starting firmware upload..."),
        QStringLiteral("Preparing OTA upload..."),
        QStringLiteral("Firmware size: %1 bytes").arg(IMAGE_SIZE),
        QStringLiteral("Firmware CRC32: 0x%1")
            .arg(QString::number(image_crc32(image), 16).rightJustified(8, QLatin1Char('0')).toUpper()),
    };
    expected += STEP_LINES;
    expected += CLOSING_LINES;
    QCOMPARE(log_lines(), expected);

    // The device's three reports (40, 81, 100 percent) reached the status line and the button,
    // with the watchdog stopped, the trace detached and the form out of reach from the request on
    // ("Ready" is the status during the start delay).
    QCOMPARE(statuses,
             (QStringList{"Ready", "Uploading...", "Uploading... 40%", "Uploading... 81%", "Uploading... 100%"}));
    for (const Snapshot &s : std::as_const(during)) {
        QVERIFY2(!s.ping_active, qPrintable(s.status));
        QVERIFY2(!s.config_tab_enabled, qPrintable(s.status));
        QVERIFY2(!s.trace_attached, qPrintable(s.status));
    }
    QCOMPARE(during.value("Uploading...").button_progress, 0);
    QCOMPARE(during.value("Uploading... 40%").button_progress, 40);
    QCOMPARE(during.value("Uploading... 40%").button_text, BUTTON_TEXT + QStringLiteral(" (40%)"));
    QCOMPARE(during.value("Uploading... 81%").button_progress, 81);

    // Right after the end: button full and enabled again, watchdog running, form reachable.
    QCOMPARE(rig->ota_status_label()->text(), QStringLiteral("Upload successful!"));
    QCOMPARE(rig->upload_btn()->progress(), 100);
    QVERIFY(rig->upload_btn()->isEnabled());
    QVERIFY(rig->ping_timer()->isActive());
    QCOMPARE(rig->ping_timer()->interval(), MainWindow::PING_INTERVAL_MS);
    QVERIFY(rig->config_tab()->isEnabled());
    QVERIFY(!rig->window.ota_in_progress());

    // No command trace between the two information lines of the upload.
    const QString started = QStringLiteral("--- OTA upload started ---");
    const QString done = QStringLiteral("--- OTA completed successfully - device rebooting ---");
    QString text = console_text();
    const int a = text.indexOf(started);
    const int b = text.indexOf(done);
    QVERIFY(a >= 0);
    QVERIFY(b > a);
    QCOMPARE(text.mid(a + started.size(), b - a - started.size()).trimmed(), QString());

    // The rebooting device ignores the next ping: the watchdog, traced again, disconnects.
    QTRY_VERIFY_WITH_TIMEOUT(!rig->link_open(), 5000);
    QVERIFY(rig->console.out.contains(QStringLiteral("Device disconnected (ping failed)")));
    text = console_text();
    QVERIFY(text.mid(text.indexOf(done)).contains(QLatin1String("ping?")));

    // Five seconds after the end the tab is ready for the next upload, disconnected or not.
    QCOMPARE(rig->ota_status_label()->text(), QStringLiteral("Upload successful!"));
    QTRY_COMPARE_WITH_TIMEOUT(rig->ota_status_label()->text(), QStringLiteral("Ready"), 7000);
    QVERIFY2(since_end.elapsed() >= 4500, qPrintable(QString::number(since_end.elapsed())));
    QCOMPARE(rig->upload_btn()->text(), BUTTON_TEXT);
    QCOMPARE(rig->upload_btn()->progress(), 0);
}

void TestOtaFlow::progressAbove100_statusUnclamped_buttonFull()
{
    connect_device();
    // The model never saw the chunk, so VERIFY fails afterwards; only the report matters here.
    rig->device.set_hook([](const Request &request, int, const SimulatedDevice::ModelCall &model) -> Reply {
        if (is_frame(request, OTA_CMD_CHUNK))
            return reply::bytes(reply::frame(OTA_RESP_PROGRESS, QByteArray(1, char(150))));
        return model();
    });
    QVERIFY(rig->choose_image(dir->filePath(QStringLiteral("fw.bin")), WindowRig::pattern_image(CHUNK_SIZE, 3)));

    QString status_seen;
    int progress_seen = -1;
    rig->sample([&] {
        if (rig->ota_status_label()->text().endsWith(QLatin1Char('%')) && progress_seen < 0) {
            status_seen = rig->ota_status_label()->text();
            progress_seen = rig->upload_btn()->progress();
        }
    });
    QSignalSpy finished(rig->ota_tab(), &OTATab::ota_finished);
    rig->upload_btn()->click();
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, UPLOAD_WAIT_MS);

    QCOMPARE(status_seen, QStringLiteral("Uploading... 150%"));
    QCOMPARE(progress_seen, 100);
}

void TestOtaFlow::stepFails_uploadEndsFailed_data()
{
    QTest::addColumn<quint8>("cmd");
    // The device's answer to that step; empty for silence.
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<QString>("failure_line");
    QTest::addColumn<int>("frames_sent");

    QTest::newRow("INIT answered ERROR") << OTA_CMD_INIT << reply::frame(OTA_RESP_ERROR) << "ERROR: INIT failed" << 1;
    QTest::newRow("second CHUNK unanswered")
        << OTA_CMD_CHUNK << QByteArray() << "ERROR: CHUNK failed at offset 1024" << 3;
    QTest::newRow("VERIFY answered ERROR")
        << OTA_CMD_VERIFY << reply::frame(OTA_RESP_ERROR) << "ERROR: Verification failed" << 5;
}

void TestOtaFlow::stepFails_uploadEndsFailed()
{
    QFETCH(quint8, cmd);
    QFETCH(QByteArray, answer);
    QFETCH(QString, failure_line);
    QFETCH(int, frames_sent);

    rig->enable_logging()->setChecked(true);
    connect_device();
    // Only the chosen step's answer is replaced; for CHUNK the second one.
    rig->device.set_hook([cmd, answer](const Request &request, int, const SimulatedDevice::ModelCall &model) -> Reply {
        if (!is_frame(request, cmd))
            return model();
        if (cmd == OTA_CMD_CHUNK && chunk_offset(request) != CHUNK_SIZE)
            return model();
        return answer.isEmpty() ? reply::silence() : reply::bytes(answer);
    });
    QVERIFY(rig->choose_image(dir->filePath(QStringLiteral("fw.bin")), WindowRig::pattern_image(IMAGE_SIZE, 5)));

    QSignalSpy finished(rig->ota_tab(), &OTATab::ota_finished);
    rig->device.clear_requests();
    rig->upload_btn()->click();
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, UPLOAD_WAIT_MS);
    QCOMPARE(finished.at(0).at(0).toBool(), false);

    const QStringList lines = log_lines();
    QCOMPARE(lines.mid(lines.size() - 2), (QStringList{failure_line, "❌ Firmware upload failed"}));
    QCOMPARE(rig->ota_status_label()->text(), QStringLiteral("Upload failed"));
    QCOMPARE(rig->upload_btn()->progress(), 0);
    QCOMPARE(rig->upload_btn()->text(), BUTTON_TEXT);
    QVERIFY(rig->upload_btn()->isEnabled());

    // Nothing after the failing step, and the window takes the link back.
    const QList<Request> sent = rig->device.requests();
    QCOMPARE(sent.size(), frames_sent);
    QCOMPARE(count_frames(sent, OTA_CMD_APPLY), 0);
    QVERIFY(rig->link_open());
    QVERIFY(rig->ping_timer()->isActive());
    QVERIFY(rig->config_client()->debug_callback);
    QVERIFY(rig->config_tab()->isEnabled());
    QVERIFY(rig->hardware_test_tab()->isEnabled());
    QVERIFY(!rig->window.ota_in_progress());
    QVERIFY(console_text().endsWith(QStringLiteral("--- OTA failed ---\n")));
}

void TestOtaFlow::fileRemovedAfterChoice_failsWithoutUpload()
{
    rig->enable_logging()->setChecked(true);
    connect_device();
    const QString path = dir->filePath(QStringLiteral("gone.bin"));
    QVERIFY(rig->choose_image(path, WindowRig::pattern_image(100, 7)));
    QVERIFY(QFile::remove(path));
    QFile probe(path);
    QVERIFY(!probe.open(QIODevice::ReadOnly));
    const QString reason = probe.errorString();

    QSignalSpy finished(rig->ota_tab(), &OTATab::ota_finished);
    rig->device.clear_requests();
    rig->upload_btn()->click();
    QTest::qWait(300);

    QCOMPARE(log_lines().last(), QStringLiteral("ERROR: Failed to read firmware: %1").arg(reason));
    QCOMPARE(finished.count(), 0);
    QCOMPARE(rig->device.requests().size(), 0);
    QCOMPARE(rig->ota_status_label()->text(), QStringLiteral("Ready"));
    QVERIFY(rig->ping_timer()->isActive());
    QVERIFY(rig->config_client()->debug_callback);
    QVERIFY(rig->config_tab()->isEnabled());
    QVERIFY(!rig->window.ota_in_progress());
    QVERIFY(console_text().endsWith(QStringLiteral("--- OTA upload started ---\n--- OTA failed ---\n")));
}

void TestOtaFlow::notConnected_refusedAndFinishedFalse()
{
    rig->enable_logging()->setChecked(true);
    QVERIFY(rig->choose_image(dir->filePath(QStringLiteral("fw.bin")), WindowRig::pattern_image(100, 9)));

    QSignalSpy finished(rig->ota_tab(), &OTATab::ota_finished);
    rig->upload_btn()->click();
    QTest::qWait(300);

    const QStringList lines = log_lines();
    QCOMPARE(lines.mid(lines.size() - 2),
             (QStringList{"Starting firmware upload...", "ERROR: Not connected to device"}));
    QCOMPARE(finished.count(), 1);
    QCOMPARE(finished.at(0).at(0).toBool(), false);
    QVERIFY(!rig->ota_client());
    QVERIFY(!rig->ping_timer()->isActive());
    QVERIFY(!rig->window.ota_in_progress());
    QCOMPARE(rig->ota_status_label()->text(), QStringLiteral("Ready"));
    QVERIFY(rig->upload_btn()->isEnabled());
    QCOMPARE(console_text(), QStringLiteral("--- OTA failed ---\n"));
}

// The window runs its event loop after every chunk, also when the device acknowledges chunks
// with OK and sends no progress report: a Disconnect is taken at once, and a Connect pressed
// before the upload has let go of the link is refused with its reason.
void TestOtaFlow::disconnectDuringUpload_failsAtNextExchange_data()
{
    QTest::addColumn<bool>("ok_answers");
    QTest::newRow("chunks answered with progress") << false;
    QTest::newRow("chunks answered with OK") << true;
}

void TestOtaFlow::disconnectDuringUpload_failsAtNextExchange()
{
    QFETCH(bool, ok_answers);

    rig->enable_logging()->setChecked(true);
    connect_device();
    if (ok_answers) {
        rig->device.set_hook([](const Request &request, int, const SimulatedDevice::ModelCall &model) -> Reply {
            if (!is_frame(request, OTA_CMD_CHUNK))
                return model();
            model();
            return reply::bytes(reply::frame(OTA_RESP_OK));
        });
    }
    QVERIFY(rig->choose_image(dir->filePath(QStringLiteral("fw.bin")), WindowRig::pattern_image(IMAGE_SIZE, 11)));

    // The user presses Disconnect once the first chunk has gone, and Connect at the next pass.
    int step = 0;
    bool upload_held_link = false;
    rig->sample([&] {
        if (step == 0 && count_frames(rig->device.requests(), OTA_CMD_CHUNK) > 0) {
            step = 1;
            rig->connect_btn()->click();
        } else if (step == 1) {
            step = 2;
            upload_held_link = rig->window.ota_in_progress();
            rig->connect_btn()->click();
        }
    });
    QSignalSpy finished(rig->ota_tab(), &OTATab::ota_finished);
    rig->device.clear_requests();
    rig->upload_btn()->click();
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, UPLOAD_WAIT_MS);
    rig->stop_sampling();
    QCOMPARE(step, 2);
    QVERIFY(upload_held_link);
    QCOMPARE(finished.at(0).at(0).toBool(), false);

    // INIT and the first CHUNK only: nothing was written to the closed link.
    const QList<Request> sent = rig->device.requests();
    QCOMPARE(sent.size(), 2);
    QVERIFY(is_frame(sent.at(1), OTA_CMD_CHUNK));
    const QStringList lines = log_lines();
    QVERIFY2(lines.contains(QStringLiteral("ERROR: Upload in progress")), qPrintable(lines.join('\n')));
    QCOMPARE(lines.mid(lines.size() - 2),
             (QStringList{"ERROR: CHUNK failed at offset 1024", "❌ Firmware upload failed"}));
    QCOMPARE(rig->connect_btn()->text(), QStringLiteral("Connect"));
    QVERIFY(!rig->link_open());
    QVERIFY(!rig->ping_timer()->isActive());
    QVERIFY(!rig->hardware_test_tab());
    QVERIFY(rig->config_tab()->isEnabled());
    const QString text = console_text();
    QVERIFY(text.endsWith(QStringLiteral("--- Disconnected ---\n--- OTA failed ---\n")));
    QVERIFY(!text.contains(QLatin1String("OTA completed")));

    // The upload has let go of the link: a new connect goes through.
    rig->connect_btn()->click();
    QVERIFY(rig->link_open());
}

void TestOtaFlow::secondRequest_refusedWhileUploadOwnsLink_data()
{
    QTest::addColumn<bool>("after_new_choice");
    QTest::newRow("second click before the upload starts") << false;
    QTest::newRow("click after a new file choice during the upload") << true;
}

void TestOtaFlow::secondRequest_refusedWhileUploadOwnsLink()
{
    QFETCH(bool, after_new_choice);

    connect_device();
    const QByteArray image = WindowRig::pattern_image(IMAGE_SIZE, 13);
    QVERIFY(rig->choose_image(dir->filePath(QStringLiteral("first.bin")), image));
    const QString second = write_image(QStringLiteral("second.bin"), WindowRig::pattern_image(300, 17));

    bool acted = false;
    bool button_enabled_again = false;
    bool hardware_tab_enabled = true;
    if (after_new_choice) {
        rig->sample([&] {
            if (acted || !rig->ota_status_label()->text().endsWith(QLatin1Char('%')))
                return;
            acted = true;
            rig->choose_file(second);
            button_enabled_again = rig->upload_btn()->isEnabled();
            rig->upload_btn()->click();
            // A test run cannot reach the link either.
            hardware_tab_enabled = rig->hardware_test_tab()->isEnabled();
            rig->window._handle_test_request(QStringLiteral("walk"), 20);
        });
    }

    QSignalSpy finished(rig->ota_tab(), &OTATab::ota_finished);
    rig->device.clear_requests();
    rig->upload_btn()->click();
    if (!after_new_choice)
        rig->upload_btn()->click();
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, UPLOAD_WAIT_MS);
    QTest::qWait(300);

    QCOMPARE(finished.count(), 1);
    QCOMPARE(finished.at(0).at(0).toBool(), true);
    QCOMPARE(rig->device.received_image(), image);
    const QList<Request> sent = rig->device.requests();
    QCOMPARE(count_frames(sent, OTA_CMD_INIT), 1);
    for (const Request &request : sent)
        QCOMPARE(request.kind, Request::Frame);

    const QStringList lines = log_lines();
    QCOMPARE(lines.count(QStringLiteral("Preparing OTA upload...")), 1);
    QCOMPARE(lines.count(QStringLiteral("ERROR: Upload already in progress")), 1);
    const int refusal = lines.indexOf(QStringLiteral("ERROR: Upload already in progress"));
    QCOMPARE(lines.at(refusal - 1), QStringLiteral("Starting firmware upload..."));
    if (after_new_choice) {
        QVERIFY(acted);
        QVERIFY(button_enabled_again);
        QVERIFY(!hardware_tab_enabled);
        QCOMPARE(rig->test_log()->toPlainText(), QStringLiteral("ERROR: Firmware upload in progress"));
    }
}

// The file is judged again, from the opened file, when the upload starts: one that became a FIFO,
// a device, empty or too large since it was chosen is refused before anything is read or sent.
void TestOtaFlow::fileChangedAfterChoice_refusedBeforeInit_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<QString>("reason"); // "{path}" stands for the chosen path
    QTest::newRow("replaced by a FIFO") << "fifo"
                                        << "Not a regular file: {path}";
    QTest::newRow("link turned to /dev/zero") << "zero"
                                              << "Not a regular file: {path}";
    QTest::newRow("emptied") << "empty"
                             << "Firmware file is empty";
    QTest::newRow("grown to 4 GiB + 1 bytes, sparse") << "huge"
                                                      << "Firmware too large";
}

void TestOtaFlow::fileChangedAfterChoice_refusedBeforeInit()
{
    QFETCH(QString, change);
    QFETCH(QString, reason);

    rig->enable_logging()->setChecked(true);
    connect_device();
    const QString image = write_image(QStringLiteral("fw.bin"), WindowRig::pattern_image(IMAGE_SIZE, 23));
    // The link is chosen for the /dev/zero row, the file itself for the others.
    const QString path = change == QLatin1String("zero") ? dir->filePath(QStringLiteral("fw-link.bin")) : image;
    if (path != image)
        QVERIFY(QFile::link(image, path));
    rig->choose_file(path);
    QCOMPARE(rig->ota_tab()->firmware_path.value_or(QString()), path);

    if (change == QLatin1String("fifo")) {
        QVERIFY(QFile::remove(path));
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    } else if (change == QLatin1String("zero")) {
        QVERIFY(QFile::remove(path));
        QVERIFY(QFile::link(QStringLiteral("/dev/zero"), path));
    } else {
        QFile file(path);
        QVERIFY(file.resize(change == QLatin1String("empty") ? 0 : firmware_file::MAX_SIZE + 1));
    }

    QSignalSpy finished(rig->ota_tab(), &OTATab::ota_finished);
    rig->device.clear_requests();
    rig->upload_btn()->click();
    QTest::qWait(300);

    QCOMPARE(log_lines().last(), QStringLiteral("ERROR: ") + QString(reason).replace("{path}", path));
    // The read-failure path: no upload ran, so no outcome was announced.
    QCOMPARE(finished.count(), 0);
    QCOMPARE(rig->ota_status_label()->text(), QStringLiteral("Ready"));
    QCOMPARE(rig->device.requests().size(), 0);
    QVERIFY(rig->ping_timer()->isActive());
    QVERIFY(rig->config_client()->debug_callback);
    QVERIFY(!rig->window.ota_in_progress());
    QVERIFY(console_text().endsWith(QStringLiteral("--- OTA upload started ---\n--- OTA failed ---\n")));
}

void TestOtaFlow::fileRewrittenAfterChoice_logsNewVersionAndSendsIt()
{
    connect_device();
    const QString path = dir->filePath(QStringLiteral("fw.bin"));
    QVERIFY(rig->choose_image(path, image_with_version(IMAGE_SIZE, 1, 2, 3)));
    QCOMPARE(rig->new_version_label()->text(), QStringLiteral("1.2.3"));
    const QByteArray rewritten = image_with_version(IMAGE_SIZE, 2, 0, 7);
    QVERIFY(!write_image(QStringLiteral("fw.bin"), rewritten).isEmpty());

    QSignalSpy finished(rig->ota_tab(), &OTATab::ota_finished);
    rig->upload_btn()->click();
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, UPLOAD_WAIT_MS);

    QCOMPARE(finished.at(0).at(0).toBool(), true);
    QCOMPARE(rig->device.received_image(), rewritten);
    QCOMPARE(rig->new_version_label()->text(), QStringLiteral("2.0.7"));
    const QStringList lines = log_lines();
    const qsizetype changed = lines.indexOf(QStringLiteral("Firmware file changed since selection: version 2.0.7"));
    QVERIFY2(changed > lines.indexOf(QStringLiteral("Preparing OTA upload...")), qPrintable(lines.join('\n')));
    QVERIFY(changed < lines.indexOf(QStringLiteral("Step 1/4: Initialize OTA")));
}

// The tab is reset 5 s after a successful upload; a second upload started before then keeps its
// button and status to itself.
void TestOtaFlow::secondUploadWithinResetDelay_keepsButtonAndStatus()
{
    // The device answers again right after APPLY, and takes its time over the second erase, so
    // that the first upload's reset falls due during the second one.
    rig->device.set_reboot_silence_ms(0);
    auto inits = std::make_shared<std::atomic<int>>(0);
    rig->device.set_hook([inits](const Request &request, int, const SimulatedDevice::ModelCall &model) -> Reply {
        if (is_frame(request, OTA_CMD_INIT) && ++*inits == 2)
            return reply::delayed(model(), MainWindow::OTA_RESET_DELAY_MS + 500);
        return model();
    });
    connect_device();
    QVERIFY(rig->choose_image(dir->filePath(QStringLiteral("fw.bin")), WindowRig::pattern_image(IMAGE_SIZE, 37)));

    QSignalSpy finished(rig->ota_tab(), &OTATab::ota_finished);
    rig->upload_btn()->click();
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, UPLOAD_WAIT_MS);
    QCOMPARE(finished.at(0).at(0).toBool(), true);
    QVERIFY(rig->link_open());

    // Every status the second upload shows from its start on, and whether the button lost its fill.
    QStringList statuses;
    bool fill_lost = false;
    rig->sample([&] {
        const QString status = rig->ota_status_label()->text();
        if (statuses.isEmpty() && status != QLatin1String("Uploading..."))
            return;
        if (statuses.isEmpty() || statuses.last() != status)
            statuses.append(status);
        if (status.endsWith(QLatin1Char('%')) && rig->upload_btn()->progress() == 0)
            fill_lost = true;
    });
    rig->upload_btn()->click();
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 2, UPLOAD_WAIT_MS + MainWindow::OTA_RESET_DELAY_MS);
    rig->stop_sampling();

    QCOMPARE(finished.at(1).at(0).toBool(), true);
    // The end's own status may or may not have been sampled before the wait ended.
    statuses.removeAll(QStringLiteral("Upload successful!"));
    QCOMPARE(statuses, (QStringList{"Uploading...", "Uploading... 40%", "Uploading... 81%", "Uploading... 100%"}));
    QVERIFY(!fill_lost);
    QCOMPARE(rig->ota_status_label()->text(), QStringLiteral("Upload successful!"));
}

void TestOtaFlow::failedRequestAfterSuccess_resetStillComes()
{
    // Well inside the reset's delay, so that a reset started again by the request would come late.
    constexpr int REQUEST_AFTER_MS = 2000;
    // The device answers again right after APPLY, so the window stays connected.
    rig->device.set_reboot_silence_ms(0);
    connect_device();
    const QString path = dir->filePath(QStringLiteral("fw.bin"));
    QVERIFY(rig->choose_image(path, WindowRig::pattern_image(IMAGE_SIZE, 41)));
    QSignalSpy finished(rig->ota_tab(), &OTATab::ota_finished);
    rig->upload_btn()->click();
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, UPLOAD_WAIT_MS);
    QCOMPARE(finished.at(0).at(0).toBool(), true);
    QElapsedTimer since_success;
    since_success.start();
    QTest::qWait(REQUEST_AFTER_MS);

    // A second request that fails before its upload starts: the file is gone.
    QVERIFY(QFile::remove(path));
    rig->upload_btn()->click();
    QVERIFY(log_lines().last().startsWith(QStringLiteral("ERROR: Failed to read firmware: ")));
    QCOMPARE(rig->ota_status_label()->text(), QStringLiteral("Upload successful!"));

    // The first upload's reset still comes, when it was due: not a full delay after the request.
    QTRY_COMPARE_WITH_TIMEOUT(rig->ota_status_label()->text(), QStringLiteral("Ready"), MainWindow::OTA_RESET_DELAY_MS);
    QVERIFY2(since_success.elapsed() < REQUEST_AFTER_MS + MainWindow::OTA_RESET_DELAY_MS - 500,
             qPrintable(QString::number(since_success.elapsed())));
    QCOMPARE(rig->upload_btn()->progress(), 0);
    QVERIFY(rig->link_open());
}

QTEST_MAIN(TestOtaFlow)
#include "test_ota_flow.moc"
