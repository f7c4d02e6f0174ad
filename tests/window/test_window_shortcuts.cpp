#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QUrl>
#include <QtTest>

#include "debug_tab.h"
#include "hardware_test_tab.h"
#include "log_save_as.h"
#include "ota_tab.h"
#include "widgets/progress_button.h"
#include "widgets/wrapping_label.h"
#include "window_rig.h"

// Drops on the Firmware Update tab, the window's keys and "Save As…" on the log panes: the
// conveniences of a day's work, each the same as the way the window already had.
namespace {

constexpr int UPLOAD_WAIT_MS = 30000;
const QString DROP_ONE = QStringLiteral("Drop one firmware file");

QString status_of(MainWindow &window)
{
    return WindowParts(window).connection_status_label()->text();
}

// Drops these files on the widget as a file manager would; whether the drop was accepted.
bool drop(QWidget *target, const QStringList &paths)
{
    QList<QUrl> urls;
    for (const QString &path : paths)
        urls.append(QUrl::fromLocalFile(path));
    QMimeData data;
    data.setUrls(urls);
    const QPoint at = target->rect().center();
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    if (!enter.isAccepted())
        return false;
    QDropEvent dropped(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &dropped);
    return dropped.isAccepted();
}

} // namespace

class TestWindowShortcuts : public QObject
{
    Q_OBJECT

private slots:
    // One file is taken as the dialog takes it, refusals included; several, or a folder, change
    // nothing and the status bar says so, until the next change of state.
    void drop_data()
    {
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QString>("log");
        QTest::addColumn<bool>("refused");
        QTest::newRow("one image") << QStringList{"fw.bin"} << "Selected: %1/fw.bin" << false;
        QTest::newRow("one empty file") << QStringList{"empty.bin"} << "ERROR: " << false;
        QTest::newRow("two images") << QStringList{"fw.bin", "other.bin"} << QString() << true;
        QTest::newRow("a folder") << QStringList{"folder"} << QString() << true;
    }

    void drop()
    {
        QFETCH(QStringList, names);
        QFETCH(QString, log);
        QFETCH(bool, refused);

        WindowRig rig;
        QVERIFY(rig.start());
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QVERIFY(write_file(dir.filePath("fw.bin"), QByteArray(3000, '\x5a')));
        QVERIFY(write_file(dir.filePath("other.bin"), QByteArray(3000, '\x5b')));
        QVERIFY(write_file(dir.filePath("empty.bin"), QByteArray()));
        QVERIFY(QDir(dir.path()).mkdir("folder"));
        // An earlier choice, which a refusal leaves in place.
        QVERIFY(rig.choose_image(dir.filePath("first.bin"), QByteArray(2000, '\x5c')));
        rig.click_connect();
        QVERIFY(rig.looks_connected());
        const QString connected = status_of(rig.window);
        OTATab *tab = rig.ota_tab();
        rig.tabs()->setCurrentWidget(tab);
        const QString before = tab->logs->toPlainText();

        QStringList paths;
        for (const QString &name : names)
            paths.append(dir.filePath(name));
        QVERIFY(::drop(tab, paths));
        const QString added = tab->logs->toPlainText().mid(before.size());
        if (refused) {
            QCOMPARE(status_of(rig.window), DROP_ONE);
            QCOMPARE(added, QString());
        } else {
            QCOMPARE(status_of(rig.window), connected);
            QVERIFY2(added.contains(log.arg(dir.path())), qPrintable(added));
        }
        QCOMPARE(tab->firmware_path.value_or(QString()),
                 log.startsWith("Selected") ? paths.first() : dir.filePath("first.bin"));
        QCOMPARE(rig.closer.titles(), QStringList());

        // The connection's own state comes back at its next change.
        rig.connect_btn()->click();
        QCOMPARE(status_of(rig.window), QStringLiteral("Disconnected"));
    }

    // During an upload a drop is taken as the dialog's choice is: for the next upload.
    void drop_duringUpload_takenForTheNext()
    {
        WindowRig rig;
        QVERIFY(rig.start());
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QVERIFY(write_file(dir.filePath("next.bin"), QByteArray(2000, '\x5d')));
        QVERIFY(rig.choose_image(dir.filePath("fw.bin"), QByteArray(8000, '\x5a')));
        rig.click_connect();
        QVERIFY(rig.looks_connected());
        rig.device.set_answer_delay_ms(100);

        bool dropped = false;
        rig.sample([&] {
            if (!dropped && rig.window.ota_in_progress() && rig.device.requests().size() > 2) {
                dropped = true;
                ::drop(rig.ota_tab(), {dir.filePath("next.bin")});
            }
        });
        QSignalSpy finished(rig.ota_tab(), &OTATab::ota_finished);
        rig.upload_btn()->click();
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, UPLOAD_WAIT_MS);
        rig.stop_sampling();
        QVERIFY(dropped);
        QVERIFY(finished.at(0).at(0).toBool());
        QCOMPARE(rig.device.received_image(), QByteArray(8000, '\x5a'));
        QCOMPARE(rig.ota_tab()->firmware_path.value_or(QString()), dir.filePath("next.bin"));
    }

    void keys_data()
    {
        QTest::addColumn<QString>("key");
        QTest::newRow("F1 opens the About box") << "F1";
        QTest::newRow("F5 refreshes the list") << "F5";
        QTest::newRow("F5 while connected does nothing") << "F5 connected";
        QTest::newRow("Ctrl+Q closes the window") << "Ctrl+Q";
    }

    void keys()
    {
        QFETCH(QString, key);

        WindowRig rig;
        rig.closer.set_reject_dialogs(true);
        QVERIFY(rig.start());
        rig.window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&rig.window));
        // Not in the system's list: only a refresh takes it out of the port list.
        rig.select_port(QStringLiteral("/dev/zelvo-added-by-hand"));
        const int menu_actions = rig.window.menuBar()->actions().size();

        if (key == QLatin1String("F1")) {
            QTest::keyClick(&rig.window, Qt::Key_F1);
            QCOMPARE(rig.closer.titles(), QStringList{QStringLiteral("About Setup Zelvo")});
        } else if (key.startsWith(QLatin1String("F5"))) {
            const bool connected = key.endsWith(QLatin1String("connected"));
            if (connected) {
                rig.click_connect();
                QVERIFY(rig.looks_connected());
            }
            QTest::keyClick(&rig.window, Qt::Key_F5);
            QCOMPARE(rig.port_combo()->findText(QStringLiteral("/dev/zelvo-added-by-hand")) >= 0, connected);
            QCOMPARE(rig.port_combo()->findText(rig.device.port_path()) >= 0, connected);
        } else {
            QTest::keyClick(&rig.window, Qt::Key_Q, Qt::ControlModifier);
            QTRY_VERIFY(!rig.window.isVisible());
            QCOMPARE(rig.closer.titles(), QStringList());
        }
        // Keys of the window, not actions: the menu and the labels stay as they were.
        QCOMPARE(rig.window.menuBar()->actions().size(), menu_actions);
        QVERIFY(!rig.connect_btn()->text().contains(QLatin1Char('&')));
    }

    // Ctrl+Q asks first while an upload holds the link, as closing does; No keeps the upload.
    void ctrlQ_duringUpload_asks()
    {
        WindowRig rig;
        QVERIFY(rig.start());
        rig.window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&rig.window));
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QVERIFY(rig.choose_image(dir.filePath("fw.bin"), QByteArray(8000, '\x5a')));
        rig.click_connect();
        QVERIFY(rig.looks_connected());
        rig.device.set_answer_delay_ms(100);

        bool pressed = false;
        rig.sample([&] {
            if (!pressed && rig.window.ota_in_progress() && rig.device.requests().size() > 2) {
                pressed = true;
                QTest::keyClick(&rig.window, Qt::Key_Q, Qt::ControlModifier);
            }
        });
        rig.closer.answer_next(QMessageBox::No);
        QSignalSpy finished(rig.ota_tab(), &OTATab::ota_finished);
        rig.upload_btn()->click();
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, UPLOAD_WAIT_MS);
        rig.stop_sampling();
        QVERIFY(pressed);
        QCOMPARE(rig.closer.titles(), QStringList{QStringLiteral("Confirm")});
        QVERIFY(finished.at(0).at(0).toBool());
        QVERIFY(rig.window.isVisible());
    }

    // Each pane writes its text as shown (the password masked) as UTF-8, from its context menu
    // or on Ctrl+S while it has the focus.
    void saveAs_data()
    {
        QTest::addColumn<QString>("pane");
        QTest::addColumn<bool>("by_key");
        QTest::newRow("Debug console, menu") << "debug" << false;
        QTest::newRow("Debug console, Ctrl+S") << "debug" << true;
        QTest::newRow("upload log, menu") << "upload" << false;
        QTest::newRow("test log, Ctrl+S") << "test" << true;
    }

    void saveAs()
    {
        QFETCH(QString, pane);
        QFETCH(bool, by_key);

        WindowRig rig;
        QVERIFY(rig.start());
        rig.window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&rig.window));
        // The dump carries the password in Base64; the trace masks it.
        rig.device.set_dump_password_masked(false);
        rig.enable_logging()->setChecked(true);
        rig.click_connect();
        QVERIFY(rig.looks_connected());

        QTextEdit *edit = nullptr;
        if (pane == QLatin1String("debug")) {
            edit = rig.debug_console();
            rig.tabs()->setCurrentWidget(rig.debug_tab());
            // The dump's password went by, masked as the console shows it.
            QVERIFY(edit->toPlainText().contains(QLatin1String("mqtt_pass=****;")));
        } else if (pane == QLatin1String("upload")) {
            edit = rig.ota_logs();
            rig.tabs()->setCurrentWidget(rig.ota_tab());
        } else {
            edit = rig.test_log();
            rig.tabs()->setCurrentWidget(rig.hardware_test_tab());
        }
        edit->append(QStringLiteral("Zürich ✓"));
        auto *saver = edit->findChild<LogSaveAs *>();
        QVERIFY(saver);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath("log.txt");
        saver->file_picker = [path] { return path; };

        if (by_key) {
            edit->setFocus();
            QTRY_VERIFY(edit->hasFocus());
            QTest::keyClick(edit, Qt::Key_S, Qt::ControlModifier);
        } else {
            std::unique_ptr<QMenu> menu(saver->context_menu());
            QAction *save = nullptr;
            for (QAction *action : menu->actions()) {
                if (action->text() == QStringLiteral("Save As…"))
                    save = action;
            }
            QVERIFY(save);
            save->trigger();
        }
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray written = file.readAll();
        QCOMPARE(written, edit->toPlainText().toUtf8());
        QVERIFY(written.contains("Z\xc3\xbcrich \xe2\x9c\x93"));
        QVERIFY(!written.contains("secret"));
        QVERIFY(!written.contains("c2VjcmV0"));
        QCOMPARE(rig.closer.titles(), QStringList());
    }

    // A file that cannot be written says why in a box; a cancelled dialog writes nothing.
    void saveAs_failureAndCancel()
    {
        WindowRig rig;
        QVERIFY(rig.start());
        auto *saver = rig.debug_console()->findChild<LogSaveAs *>();
        QVERIFY(saver);
        saver->file_picker = [] { return QString(); };
        QVERIFY(!saver->save_as());
        QCOMPARE(rig.closer.titles(), QStringList());

        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath("missing/log.txt");
        saver->file_picker = [path] { return path; };
        QVERIFY(!saver->save_as());
        QCOMPARE(rig.closer.titles(), QStringList{QStringLiteral("Error")});
        QVERIFY2(rig.closer.seen.first().text.startsWith(QStringLiteral("Could not save %1: ").arg(path)),
                 qPrintable(rig.closer.seen.first().text));
        QVERIFY(!QFile::exists(path));
    }
};

QTEST_MAIN(TestWindowShortcuts)
#include "test_window_shortcuts.moc"
