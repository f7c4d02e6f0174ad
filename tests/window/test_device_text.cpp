// Device, file and network text in the window is text: never rendered as markup (a version
// "<b>9.8.7</b>" shows its brackets, an "<img src=...>" loads nothing), and its control and
// invisible format characters show in the visible form zelvo-cli uses, in the labels, the status
// bar, the boxes, the tool tips, the log panes and the console lines alike.
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QTextEdit>
#include <QtTest>

#include "devices/station_zelvo.h"
#include "ota_tab.h"
#include "port_combo.h"
#include "widgets/wrapping_label.h"
#include "window_rig.h"

namespace {

constexpr int DIAG_WAIT_MS = 5000;

// What a widget shows of its text: the text itself where it is read as plain text, else what its
// markup renders to (as Qt decides it for AutoText, tool tips included).
QString rendered(const QString &text, Qt::TextFormat format)
{
    if (format == Qt::PlainText || (format == Qt::AutoText && !Qt::mightBeRichText(text)))
        return text;
    QTextDocument document;
    document.setHtml(text);
    return document.toPlainText();
}

QString shown(const QLabel *label)
{
    return rendered(label->text(), label->textFormat());
}

struct Answer
{
    const char *name;
    QString text;
    // As the window shows it.
    QString shown;
};

const QList<Answer> &answers()
{
    static const QList<Answer> list{
        // No ";", which ends an item of the device's answer.
        {"bold markup", QStringLiteral("<b>9.8.7</b>&amp"), QStringLiteral("<b>9.8.7</b>&amp")},
        {"an image to load", QStringLiteral("<img src=\"missing-zelvo.png\">"),
         QStringLiteral("<img src=\"missing-zelvo.png\">")},
        {"an escape sequence", QStringLiteral("Station\x1b[2J"), QStringLiteral("Station\\x1B[2J")},
        {"a right-to-left override", QStringLiteral("1.0\u202Egnp.exe"), QStringLiteral("1.0\\u202Egnp.exe")},
        {"a zero-width space", QStringLiteral("Station\u200BZelvo"), QStringLiteral("Station\\u200BZelvo")},
    };
    return list;
}

} // namespace

class TestDeviceText : public QObject
{
    Q_OBJECT

private slots:
    void deviceText_shownAsText_data()
    {
        QTest::addColumn<QString>("place");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shown");
        const QStringList places{"type", "version", "dump value", "diagnostic answer", "file name", "port details"};
        for (const QString &place : places) {
            for (const Answer &answer : answers()) {
                // A file's name holds no "/".
                const auto named = [&place](QString text) {
                    return place == QLatin1String("file name") ? text.remove(QLatin1Char('/')) : text;
                };
                QTest::addRow("%s: %s", qPrintable(place), answer.name)
                    << place << named(answer.text) << named(answer.shown);
            }
        }
    }

    void deviceText_shownAsText()
    {
        QFETCH(QString, place);
        QFETCH(QString, text);
        QFETCH(QString, shown);

        if (place == QLatin1String("port details")) {
            // From the USB descriptors: the port list's tool tip.
            PortCombo combo;
            combo.show_ports({PortInfo{QStringLiteral("ttyACM0"), text, {}, {}, {}, {}}});
            QCOMPARE(rendered(combo.toolTip(), Qt::AutoText), QStringLiteral("Description: ") + shown);
            return;
        }

        WindowRig rig;
        if (place == QLatin1String("type"))
            rig.device.set_device_type(text);
        else if (place == QLatin1String("version"))
            rig.device.set_version(text);
        else if (place == QLatin1String("dump value"))
            rig.device.set_config(QStringLiteral("mqtt_user"), text);
        QVERIFY(rig.start());
        const QString port = rig.device.port_path();
        rig.click_connect();

        if (place == QLatin1String("type")) {
            QVERIFY(!rig.link_open());
            QVERIFY2(rig.console.out.contains(QStringLiteral("Device type: ") + shown),
                     qPrintable(rig.console.out.join('\n')));
            QCOMPARE(shown_status(rig),
                     QStringLiteral("The device on %1 is not a StationZelvo: it reports '%2'").arg(port, shown));
            QCOMPARE(rig.closer.titles(), QStringList{QStringLiteral("Unsupported Device")});
            const ModalCloser::Box &box = rig.closer.seen.first();
            QCOMPARE(rendered(box.text, box.text_format),
                     QStringLiteral("Device type '%1' is not supported.\nExpected: StationZelvo").arg(shown));
            return;
        }

        QVERIFY(rig.looks_connected());
        if (place == QLatin1String("version")) {
            // The dump's version on the form, the version query's on the Firmware Update tab.
            QCOMPARE(::shown(rig.form()->version_label), shown);
            QCOMPARE(::shown(rig.current_version_label()), shown);
            QCOMPARE(shown_status(rig), QStringLiteral("Connected to %1: StationZelvo, firmware %2").arg(port, shown));
        } else if (place == QLatin1String("dump value")) {
            // An edit holds the value to edit and save back: as it came, and never markup.
            QCOMPARE(rig.form()->findChild<QLineEdit *>(QStringLiteral("mqtt_user_edit"))->text(), text);
        } else if (place == QLatin1String("diagnostic answer")) {
            rig.answer_commands(QStringLiteral("diag="), reply::bytes(text.toUtf8() + ";"));
            rig.walk_btn()->click();
            QTRY_COMPARE_WITH_TIMEOUT(rig.closer.titles(), QStringList{QStringLiteral("Test Failed")}, DIAG_WAIT_MS);
            const QString line = QStringLiteral("ERROR: Device did not start test (got: %1;)").arg(shown);
            QVERIFY2(rig.test_log()->toPlainText().split('\n').contains(line),
                     qPrintable(rig.test_log()->toPlainText()));
        } else if (place == QLatin1String("file name")) {
            QTemporaryDir dir;
            QVERIFY(dir.isValid());
            const QString path = dir.filePath(text + QStringLiteral(".bin"));
            QVERIFY(rig.choose_image(path, QByteArray(100, '\x5a')));
            QCOMPARE(::shown(rig.file_label()), shown + QStringLiteral(".bin"));
            const QString line = QStringLiteral("Selected: ") + dir.path() + QLatin1Char('/') + shown + ".bin";
            QVERIFY2(rig.ota_logs()->toPlainText().split('\n').contains(line),
                     qPrintable(rig.ota_logs()->toPlainText()));
        }
        QCOMPARE(rig.closer.titles().filter(QStringLiteral("Error")), QStringList());
    }

private:
    static QString shown_status(WindowRig &rig) { return ::shown(rig.connection_status_label()); }
};

QTEST_MAIN(TestDeviceText)
#include "test_device_text.moc"
