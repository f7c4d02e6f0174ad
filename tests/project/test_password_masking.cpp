// Which device texts the window and zelvo-cli show as they are and which they mask: a text is
// masked only where its own characters were part of the password in what the device sent (its
// Base64, or the decoded password of four characters or more, whole in one read or split across
// two), never because its letters also occur in the password.
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QtTest>

#include <atomic>
#include <memory>

#include "cli_rig.h"
#include "devices/station_zelvo.h"
#include "exit_status.h"
#include "widgets/wrapping_label.h"
#include "window_rig.h"

namespace {

// Where the row's text goes on the device: its firmware version (in the dump and in the answer
// to the version query), one setting's value, or the version query's answer alone, split across
// two reads after the version's first characters.
enum class Field { Version, Setting, SplitVersion };

// The version query answered in two bursts, the second SPLIT_GAP_MS after the first. A dump
// asked for after it comes later still, so the rest is read before the dump, not behind it.
constexpr int SPLIT_GAP_MS = 30;
constexpr int LATE_DUMP_MS = 4 * SPLIT_GAP_MS;
constexpr int SPLIT_AT = 8;

void answer_version_split(SimulatedDevice &device, const QString &version)
{
    const QByteArray head = "version=" + version.left(SPLIT_AT).toUtf8();
    const QByteArray rest = version.mid(SPLIT_AT).toUtf8() + ";\r\n";
    auto asked = std::make_shared<std::atomic<bool>>(false);
    device.set_hook([head, rest, asked](const Request &request, int, const SimulatedDevice::ModelCall &model) {
        if (request.kind == Request::Text && request.command == "version?") {
            *asked = true;
            return reply::then(reply::bytes(head), reply::bytes(rest), SPLIT_GAP_MS);
        }
        if (request.kind == Request::Text && request.command == "config?" && *asked)
            return reply::delayed(model(), LATE_DUMP_MS);
        return model();
    });
}

// The device discloses `password` in its dump and carries `text` where `field` says.
void set_up(SimulatedDevice &device, const QString &password, Field field, const QString &key, const QString &text)
{
    device.set_config(QStringLiteral("mqtt_pass"), password);
    device.set_dump_password_masked(false);
    if (field == Field::Version)
        device.set_version(text);
    else if (field == Field::Setting)
        device.set_config(key, text);
    else
        answer_version_split(device, text);
}

// The pieces of `text` the device sent, for a search of every output.
QStringList sent_pieces(Field field, const QString &text)
{
    if (field == Field::SplitVersion)
        return {text.left(SPLIT_AT), text.mid(SPLIT_AT)};
    return {text};
}

} // namespace

Q_DECLARE_METATYPE(Field)

class TestPasswordMasking : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir dir;

    // The window's outputs of the text, after a connect: empty when each shows `shown`, else
    // what did not.
    static QString window_mismatch(const QString &password, Field field, const QString &key, const QString &text,
                                   const QString &shown, bool masked)
    {
        WindowRig rig;
        if (!rig.start())
            return QStringLiteral("the device did not start");
        set_up(rig.device, password, field, key, text);
        rig.enable_logging()->setChecked(true);
        rig.record_shown_texts();
        rig.click_connect();
        if (!rig.looks_connected())
            return QStringLiteral("not connected: ") + rig.connection_status_label()->text();

        QStringList wrong;
        const auto expect = [&wrong](const QString &output, bool holds, const QString &what) {
            if (!holds)
                wrong.append(QStringLiteral("%1: %2").arg(what, output));
        };
        const QString debug = rig.debug_text();
        if (field == Field::Setting) {
            expect(debug, debug.contains(key + '=' + shown + ";\n"), "the Debug tab");
        } else {
            const QString status = rig.connection_status_label()->text();
            expect(rig.current_version_label()->text(), rig.current_version_label()->text() == shown,
                   "Current Version:");
            expect(status, status.endsWith("firmware " + shown), "the status bar");
            expect(debug, debug.contains("version=" + shown), "the Debug tab");
        }
        if (field == Field::Version)
            expect(rig.form()->version_label->text(), rig.form()->version_label->text() == shown, "Firmware Version:");
        if (field == Field::SplitVersion) {
            // The rest of the answer is the next exchange's: the watchdog's ping, which it fails.
            if (!rig.wait_until([&] { return !rig.link_open(); }, WindowRig::SETTLE_WAIT_MS))
                wrong.append(QStringLiteral("the watchdog did not take the rest as its answer"));
        }
        if (masked) {
            const QString holding = rig.output_holding(sent_pieces(field, text));
            if (!holding.isEmpty())
                wrong.append(holding);
        }
        return wrong.join(QStringLiteral("; "));
    }

    // zelvo-cli's outputs of the text, its lines and --json, each command on a device of its own.
    QString cli_mismatch(const QString &password, Field field, const QString &key, const QString &text,
                         const QString &shown, bool masked)
    {
        QStringList wrong;
        QString out;
        // Runs the command; its standard output, and the device's data when it printed JSON.
        const auto run = [&](QStringList arguments) {
            CliRig rig;
            set_up(rig.device(), password, field, key, text);
            arguments.replaceInStrings("PORT", rig.port());
            const int status = rig.run(arguments);
            const QString command = arguments.join(' ');
            if (status != exit_status::OK)
                wrong.append(QStringLiteral("%1 exits %2: %3").arg(command).arg(status).arg(rig.err()));
            for (const QString &piece : sent_pieces(field, text)) {
                if (masked && (rig.out() + rig.err()).contains(piece))
                    wrong.append(QStringLiteral("%1 shows %2: %3").arg(command, piece, rig.out() + rig.err()));
            }
            out = rig.out();
            return rig.json()["devices"].toArray().first()["data"].toObject();
        };
        if (field == Field::Version) {
            run({"info", "-p", "PORT"});
            if (!out.contains("\nversion=" + shown + '\n'))
                wrong.append("info: " + out);
            if (run({"info", "-p", "PORT", "--json"})["version"].toString() != shown)
                wrong.append("info --json: " + out);
        } else if (field == Field::Setting) {
            run({"get", key, "-p", "PORT"});
            if (out != key + '=' + shown + '\n')
                wrong.append("get: " + out);
            if (run({"get", key, "-p", "PORT", "--json"})[key].toString() != shown)
                wrong.append("get --json: " + out);
        } else {
            // The version is queried before the dump that tells the password.
            if (run({"backup", "-p", "PORT", dir.filePath("split.json"), "--json"})["firmware_version"].toString()
                != shown)
                wrong.append("backup --json: " + out);
        }
        return wrong.join(QStringLiteral("; "));
    }

private slots:
    void deviceText_maskedOnlyWhereItWasThePassword_data()
    {
        QTest::addColumn<bool>("window");
        QTest::addColumn<QString>("password");
        QTest::addColumn<Field>("field");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shown");
        // "secretb*a" is c2VjcmV0Yiph in Base64, "0j'Q @" MGonUSBA, "off" b2Zm.
        const auto rows = [](const char *name, const QString &password, Field field, const QString &key,
                             const QString &text, const QString &shown) {
            for (const bool window : {true, false})
                QTest::addRow("%s, %s", name, window ? "window" : "zelvo-cli")
                    << window << password << field << key << text << shown;
        };
        rows("a version that occurs in the Base64", "secretb*a", Field::Version, "", "2", "2");
        rows("a key that occurs in the Base64", "secretb*a", Field::Setting, "ip", "10.1.2.3", "10.1.2.3");
        rows("a value that occurs in the Base64", "0j'Q @", Field::Setting, "transport", "USB", "USB");
        rows("another value that occurs in the Base64", "0j'Q @", Field::Setting, "dhcp", "on", "on");
        rows("a prefix of the Base64", "secretb*a", Field::Version, "", "c2VjcmV0", "c2VjcmV0");
        rows("a suffix of the Base64", "secretb*a", Field::Version, "", "V0Yiph", "V0Yiph");
        rows("the whole Base64 as the version", "secretb*a", Field::Version, "", "c2VjcmV0Yiph", "****");
        rows("the whole Base64 as a value", "secretb*a", Field::Setting, "mqtt_user", "c2VjcmV0Yiph", "****");
        rows("the Base64 split over two reads", "secretb*a", Field::SplitVersion, "", "c2VjcmV0Yiph", "****");
        rows("the decoded password as the version", "s3cr3t!", Field::Version, "", "s3cr3t!", "****");
        rows("the decoded password inside the version", "s3cr3t!", Field::Version, "", "2.0-s3cr3t!", "2.0-****");
        rows("a 3-character password that matches off", "off", Field::Setting, "dhcp", "off", "off");
    }

    void deviceText_maskedOnlyWhereItWasThePassword()
    {
        QFETCH(bool, window);
        QFETCH(QString, password);
        QFETCH(Field, field);
        QFETCH(QString, key);
        QFETCH(QString, text);
        QFETCH(QString, shown);
        const bool masked = shown != text;
        const QString mismatch = window ? window_mismatch(password, field, key, text, shown, masked)
                                        : cli_mismatch(password, field, key, text, shown, masked);
        QVERIFY2(mismatch.isEmpty(), qPrintable(mismatch));
    }

    // The first answer of a connect comes before any dump: only a "mqtt_pass=" in it tells a
    // password, and the console's "Device type" line, the status bar and the Unsupported Device
    // box show its value masked.
    void unsupportedType_holdingAPasswordValue_shownMasked()
    {
        WindowRig rig;
        rig.device.set_device_type(QStringLiteral("OtherBox mqtt_pass=c2VjcmV0Yiph"));
        QVERIFY(rig.start());
        rig.enable_logging()->setChecked(true);
        rig.record_shown_texts();
        rig.click_connect();
        QVERIFY(!rig.link_open());
        const QString shown = QStringLiteral("OtherBox mqtt_pass=****");
        QVERIFY2(rig.console.out.contains(QStringLiteral("Device type: ") + shown),
                 qPrintable(rig.console.out.join('\n')));
        QVERIFY2(rig.connection_status_label()->text().endsWith(QStringLiteral("it reports '%1'").arg(shown)),
                 qPrintable(rig.connection_status_label()->text()));
        QCOMPARE(rig.closer.titles(), QStringList{QStringLiteral("Unsupported Device")});
        QVERIFY2(
            rig.closer.seen.first().text.startsWith(QStringLiteral("Device type '%1' is not supported.").arg(shown)),
            qPrintable(rig.closer.seen.first().text));
        const QString holding = rig.output_holding({QStringLiteral("c2VjcmV0Yiph"), QStringLiteral("secretb*a")});
        QVERIFY2(holding.isEmpty(), qPrintable(holding));
    }
};

QTEST_MAIN(TestPasswordMasking)
#include "test_password_masking.moc"
