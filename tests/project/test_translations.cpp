// The window in the user's language: English locales see the texts of the code, German ones the
// German translation with Qt's own buttons, and in every language the console lines, the log panes
// and the bytes on the wire stay exactly as they are in English.

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QtTest>

#include "app_translations.h"
#include "debug_tab.h"
#include "devices/station_zelvo.h"
#include "hardware_test_tab.h"
#include "log_save_as.h"
#include "ota_tab.h"
#include "status_texts.h"
#include "widgets/progress_button.h"
#include "widgets/wrapping_label.h"
#include "window_rig.h"

namespace {

const QLocale GERMAN(QLocale::German, QLocale::Germany);
// Short enough to keep the test fast, long enough for the progress dialog to show.
constexpr int DIAG_MS = 300;
constexpr int UPLOAD_WAIT_MS = 10000;
// Two chunks, with a metadata header that gives version 1.4.2.
constexpr int IMAGE_SIZE = 1500;
const QByteArray IMAGE_HEADER = QByteArray("TMWF") + char(2) + char(4) + char(1) + '\0';

// What a script, a support log or the device sees of one session: connect, the walk test, an upload
// and a disconnect. The port's path (a new pseudo-terminal each time) reads PORT, and the watchdog's
// pings, whose number depends on timing, are left out.
struct Session
{
    QStringList console;
    QString upload_log;
    QString test_log;
    QString debug_console;
    QList<QByteArray> wire;
    // The window's own texts during the session, to tell that the language was the one asked for.
    QString connect_button;
    QString walk_button;
};

QString without_port(QString text, const QString &port)
{
    return text.replace(port, QStringLiteral("PORT"));
}

} // namespace

class TestTranslations : public QObject
{
    Q_OBJECT

private slots:
    void cleanup() { install_translations(QLocale::c()); }

    // An English locale loads nothing, also after another language was installed: the texts are
    // exactly those of the code, Qt's buttons included.
    void englishLocale_afterGerman_textsOfTheCode_data();
    void englishLocale_afterGerman_textsOfTheCode();

    void german_windowAndBoxesInGerman();
    // The port list's only entry is recognised in German too: Connect then opens nothing.
    void german_noDeviceFoundEntry_connectDoesNothing();
    void german_consoleLogsAndWireAsInEnglish();
    // The upload's proof and Save As's box, in German.
    void german_proofAndSaveAsTexts();

private:
    // One session in `locale`, with the image written to `image_path`.
    static Session run_session(const QLocale &locale, const QString &image_path);
};

void TestTranslations::englishLocale_afterGerman_textsOfTheCode_data()
{
    QTest::addColumn<QLocale>("locale");
    QTest::newRow("C") << QLocale::c();
    QTest::newRow("en_US") << QLocale(QLocale::English, QLocale::UnitedStates);
}

void TestTranslations::englishLocale_afterGerman_textsOfTheCode()
{
    QFETCH(QLocale, locale);
    QVERIFY(install_translations(GERMAN));
    QVERIFY(!install_translations(locale));

    MainWindow window;
    const WindowParts parts(window);
    QCOMPARE(parts.tab_texts(), (QStringList{QStringLiteral("⚙️ Configuration"),
                                             QStringLiteral("📦 Firmware Update"), QStringLiteral("🐛 Debug")}));
    QCOMPARE(parts.connect_btn()->text(), QStringLiteral("Connect"));
    QCOMPARE(parts.connection_status_label()->text(), QStringLiteral("Disconnected"));
    QCOMPARE(window.menuBar()->actions().first()->text(), QStringLiteral("Help"));
    QCOMPARE(parts.refresh_btn()->toolTip(), QStringLiteral("Refresh port list"));

    QMessageBox box(QMessageBox::Question, QStringLiteral("Confirm"), QStringLiteral("Reboot device?"),
                    QMessageBox::Yes | QMessageBox::No);
    QCOMPARE(box.button(QMessageBox::Yes)->text(), QStringLiteral("&Yes"));
    QCOMPARE(box.button(QMessageBox::No)->text(), QStringLiteral("&No"));
}

void TestTranslations::german_windowAndBoxesInGerman()
{
    QVERIFY(install_translations(GERMAN));
    WindowRig rig;
    QVERIFY(rig.start());
    QCOMPARE(rig.connection_status_label()->text(), QStringLiteral("Getrennt"));

    // Another device type: the warning in German, its button from Qt's own translation.
    rig.device.set_device_type(QStringLiteral("OtherBox"));
    rig.click_connect();
    QTRY_COMPARE(rig.closer.seen.size(), 1);
    QCOMPARE(rig.closer.seen.first().title, QStringLiteral("Nicht unterstütztes Gerät"));
    QCOMPARE(rig.closer.seen.first().text,
             QStringLiteral("Gerätetyp „OtherBox“ wird nicht unterstützt.\nErwartet: StationZelvo"));
    QCOMPARE(rig.connect_btn()->text(), QStringLiteral("Verbinden"));

    rig.device.set_device_type(QStringLiteral("StationZelvo"));
    rig.click_connect();
    QVERIFY(rig.looks_connected());
    QCOMPARE(rig.tab_texts(), (QStringList{QStringLiteral("⚙️ Konfiguration"), QStringLiteral("📦 Firmware-Update"),
                                           QStringLiteral("🔧 Hardwaretest"), QStringLiteral("🐛 Debug")}));
    QCOMPARE(rig.connect_btn()->text(), QStringLiteral("Trennen"));
    QCOMPARE(rig.connection_status_label()->text(),
             QStringLiteral("Verbunden mit %1: StationZelvo, Firmware 1.2.3").arg(rig.device.port_path()));
    StationZelvoWidget *form = rig.form();
    QVERIFY(form);
    QCOMPARE(form->save_btn->text(), QStringLiteral("💾 Im Flash speichern"));
    QCOMPARE(form->mqtt_user_edit->placeholderText(), QStringLiteral("Benutzername"));
    // The device's own values stay as the device spells them.
    QCOMPARE(form->mode_combo->itemText(0), QStringLiteral("MOAS"));

    // A question: German text, Qt's German Yes and No. No sends nothing.
    rig.device.clear_requests();
    rig.closer.answer_next(QMessageBox::No);
    form->reboot_btn->click();
    QCOMPARE(rig.closer.seen.size(), 2);
    QCOMPARE(rig.closer.seen.last().title, QStringLiteral("Bestätigen"));
    QCOMPARE(rig.closer.seen.last().text, QStringLiteral("Gerät neu starten?"));
    QCOMPARE(rig.closer.seen.last().buttons, (QStringList{QStringLiteral("&Ja"), QStringLiteral("&Nein")}));
    QVERIFY(!rig.device.commands().contains(QStringLiteral("reboot")));
}

void TestTranslations::german_noDeviceFoundEntry_connectDoesNothing()
{
    QVERIFY(install_translations(GERMAN));
    ConsoleCapture console;
    MainWindow window(nullptr, [] { return QList<PortInfo>(); });
    const WindowParts parts(window);
    QCOMPARE(parts.port_combo()->count(), 1);
    QCOMPARE(parts.port_combo()->currentText(), QStringLiteral("Kein Gerät gefunden"));

    parts.connect_btn()->click();
    QVERIFY(!parts.link_open());
    QCOMPARE(console.out, QStringList());
    QCOMPARE(parts.connection_status_label()->text(), QStringLiteral("Getrennt"));
}

void TestTranslations::german_consoleLogsAndWireAsInEnglish()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString image_path = dir.filePath(QStringLiteral("stationzelvo.bin"));
    const Session english = run_session(QLocale::c(), image_path);
    if (QTest::currentTestFailed())
        return;
    const Session german = run_session(GERMAN, image_path);
    if (QTest::currentTestFailed())
        return;

    // The comparison below means something only if the window did change its language.
    QCOMPARE(english.connect_button, QStringLiteral("Disconnect"));
    QCOMPARE(german.connect_button, QStringLiteral("Trennen"));
    QCOMPARE(english.walk_button, QStringLiteral("Run Walk Test"));
    QCOMPARE(german.walk_button, QStringLiteral("Durchlauftest starten"));

    QCOMPARE(german.console, english.console);
    QCOMPARE(german.upload_log, english.upload_log);
    QCOMPARE(german.test_log, english.test_log);
    QCOMPARE(german.debug_console, english.debug_console);
    QCOMPARE(german.wire, english.wire);
    // And they are what the English program writes, not two equal empty texts.
    QVERIFY2(english.console.contains(QStringLiteral("Connected to PORT")), qPrintable(english.console.join('\n')));
    QVERIFY2(english.test_log.contains(QStringLiteral("Walk Test completed successfully")),
             qPrintable(english.test_log));
    QVERIFY2(english.upload_log.contains(QStringLiteral("✅ Firmware upload completed")),
             qPrintable(english.upload_log));
    QVERIFY2(english.debug_console.contains(QStringLiteral("--- OTA upload started ---")),
             qPrintable(english.debug_console));
}

void TestTranslations::german_proofAndSaveAsTexts()
{
    QVERIFY(install_translations(GERMAN));
    QCOMPARE(status_texts::did_not_restart(QStringLiteral("2.0.0")),
             QStringLiteral("Das Gerät ist nach dem Hochladen nicht neu gestartet; es läuft weiter mit 2.0.0"));

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    ModalCloser closer;
    QTextEdit pane;
    auto *saver = new LogSaveAs(&pane, QStringLiteral("log.txt"));
    const QString folder = dir.path();
    saver->file_picker = [folder] { return folder; };
    QVERIFY(!saver->save_as());
    QCOMPARE(closer.titles(), QStringList{QStringLiteral("Fehler")});
    QCOMPARE(closer.seen.first().text,
             QStringLiteral("%1 konnte nicht gespeichert werden: es ist ein Ordner").arg(folder));
}

Session TestTranslations::run_session(const QLocale &locale, const QString &image_path)
{
    Session session;
    install_translations(locale);
    WindowRig rig;
    if (!rig.start()) {
        QTest::qFail("the simulated device did not start", __FILE__, __LINE__);
        return session;
    }
    rig.device.set_diag_duration_ms(DIAG_MS);
    rig.enable_logging()->setChecked(true);
    const QString port = rig.device.port_path();

    rig.click_connect();
    if (!rig.looks_connected()) {
        QTest::qFail("the window did not connect", __FILE__, __LINE__);
        return session;
    }
    session.connect_button = rig.connect_btn()->text();
    session.walk_button = rig.walk_btn()->text();
    // Returns once the run has been reported. The tab goes with the disconnect: its log is read now.
    rig.walk_btn()->click();
    session.test_log = without_port(rig.test_log()->toPlainText(), port);

    QByteArray image = IMAGE_HEADER;
    image.append(QByteArray(IMAGE_SIZE - IMAGE_HEADER.size(), '\x5a'));
    if (!rig.choose_image(image_path, image)) {
        QTest::qFail("the firmware image could not be written", __FILE__, __LINE__);
        return session;
    }
    QSignalSpy finished(rig.ota_tab(), &OTATab::ota_finished);
    rig.upload_btn()->click();
    if (!WindowRig::wait_until([&] { return finished.count() == 1; }, UPLOAD_WAIT_MS)) {
        QTest::qFail("the upload did not end", __FILE__, __LINE__);
        return session;
    }
    // Before the watchdog's next ping, which the rebooting device would leave unanswered.
    rig.connect_btn()->click();
    if (!rig.closer.seen.isEmpty())
        QTest::qFail(qPrintable(QStringLiteral("a box came up: ") + rig.closer.seen.first().text), __FILE__, __LINE__);

    for (const QString &line : std::as_const(rig.console.out))
        session.console.append(without_port(line, port));
    session.upload_log = without_port(rig.ota_logs()->toPlainText(), port);
    QStringList debug_lines = without_port(rig.debug_text(), port).split(QLatin1Char('\n'));
    debug_lines.removeAll(QStringLiteral("#ping?;"));
    debug_lines.removeAll(QStringLiteral("pong;"));
    session.debug_console = debug_lines.join(QLatin1Char('\n'));
    for (const Request &request : rig.device.requests()) {
        if (request.command != QLatin1String("ping?"))
            session.wire.append(request.raw);
    }
    return session;
}

QTEST_MAIN(TestTranslations)
#include "test_translations.moc"
