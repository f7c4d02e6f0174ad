// The MQTT password must not show in the clear anywhere the program writes text: standard output,
// standard error (whatever writes there, Qt's own messages included), the debug lines, the
// Debug tab, or the Debug console saved to a file. The whole connect, load, save and watchdog
// round is captured and searched.
#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTextEdit>
#include <QTimer>
#include <QtTest>

#include <cstdio>
#include <unistd.h>

#include "config_tab.h"
#include "console.h"
#include "debug_tab.h"
#include "devices/station_zelvo.h"
#include "log_save_as.h"
#include "window_rig.h"

namespace {

// Distinctive, with a non-ASCII letter so that every encoding of it differs.
const QString RECEIVED_PASSWORD = QStringLiteral("Zq7!pass-w\u00f6rd");
const QString TYPED_PASSWORD = QStringLiteral("Kx9#geheim-\u00df\u00fct");
// Enough pings to pass through the watchdog's trace and debug lines a few times.
constexpr int PINGS_WANTED = 3;
constexpr int FAST_PING_INTERVAL_MS = 50;
constexpr int PINGS_WAIT_MS = 5000;
constexpr int BOX_WAIT_MS = 3000;

// Every written form the password could take: as text, its Base64 (of UTF-8 and of Latin-1), the
// UTF-8 read as Latin-1, and its ASCII head, which survives any mangling of the last letters.
QStringList text_forms(const QString &password)
{
    const QString ascii_head = password.left(password.indexOf(QRegularExpression(QStringLiteral("[^\\x00-\\x7f]"))));
    return {password, QString::fromLatin1(password.toUtf8().toBase64()),
            QString::fromLatin1(password.toLatin1().toBase64()), QString::fromLatin1(password.toUtf8()), ascii_head};
}

// The same forms as bytes on a stream, in UTF-8 and in Latin-1.
QList<QByteArray> byte_forms(const QString &password)
{
    QList<QByteArray> forms;
    for (const QString &form : text_forms(password)) {
        forms.append(form.toUtf8());
        forms.append(form.toLatin1());
    }
    return forms;
}

// Qt's message handler is a plain function, so it reaches the capture through this pointer.
QStringList *g_qt_messages = nullptr;

void collect_qt_message(QtMsgType, const QMessageLogContext &, const QString &message)
{
    if (g_qt_messages)
        g_qt_messages->append(message);
}

// Sends file descriptors 1 and 2 to temporary files while it lives, and takes Qt's messages, so
// that anything written around console_line() is seen too. Its owner must not report a test
// failure while it lives: QtTest writes failures to the same stdout.
class OutputCapture
{
public:
    OutputCapture()
    {
        out_file_.open();
        err_file_.open();
        std::fflush(stdout);
        std::fflush(stderr);
        saved_out_ = dup(STDOUT_FILENO);
        saved_err_ = dup(STDERR_FILENO);
        dup2(out_file_.handle(), STDOUT_FILENO);
        dup2(err_file_.handle(), STDERR_FILENO);
        g_qt_messages = &qt_messages;
        previous_handler_ = qInstallMessageHandler(collect_qt_message);
    }
    ~OutputCapture() { stop(); }
    OutputCapture(const OutputCapture &) = delete;
    OutputCapture &operator=(const OutputCapture &) = delete;

    bool active() const { return saved_out_ >= 0 && saved_err_ >= 0; }

    // Puts the real streams back and reads what went to the files; the text is echoed so the
    // test's log keeps it.
    void stop()
    {
        if (saved_out_ < 0)
            return;
        qInstallMessageHandler(previous_handler_);
        g_qt_messages = nullptr;
        std::fflush(stdout);
        std::fflush(stderr);
        dup2(saved_out_, STDOUT_FILENO);
        dup2(saved_err_, STDERR_FILENO);
        close(saved_out_);
        close(saved_err_);
        saved_out_ = saved_err_ = -1;
        stdout_bytes = read_all(out_file_);
        stderr_bytes = read_all(err_file_);
        std::fwrite(stdout_bytes.constData(), 1, size_t(stdout_bytes.size()), stdout);
        std::fwrite(stderr_bytes.constData(), 1, size_t(stderr_bytes.size()), stderr);
        for (const QString &message : qt_messages)
            std::fprintf(stderr, "%s\n", qPrintable(message));
        std::fflush(stdout);
        std::fflush(stderr);
    }

    QByteArray stdout_bytes;
    QByteArray stderr_bytes;
    QStringList qt_messages;

private:
    static QByteArray read_all(QTemporaryFile &file)
    {
        QFile reader(file.fileName());
        return reader.open(QIODevice::ReadOnly) ? reader.readAll() : QByteArray();
    }

    QTemporaryFile out_file_;
    QTemporaryFile err_file_;
    int saved_out_ = -1;
    int saved_err_ = -1;
    QtMessageHandler previous_handler_ = nullptr;
};

// What one round left behind, for the checks made once the streams are back.
struct Round
{
    QString failure;         // first thing that went wrong in the round, if any
    QString loaded_password; // the form's password edit right after the connect
    QString debug_tab_text;
    QString saved_debug_log; // the Debug console saved through its Save As
    QStringList console_out;
    QStringList console_err;
    QStringList box_titles;
    QString device_password; // the device's password, in use and in flash, after the round
    QString saved_password;
};

// Connect, load, optionally type the password, save, let the watchdog ping, disconnect. The
// device and the window are made and gone within the round, so the capture sees all they write.
void run_round(const QString &received, const QString &typed, Round &round)
{
    WindowRig rig;
    SimulatedDevice &device = rig.device;
    if (!received.isEmpty()) {
        device.set_config(QStringLiteral("mqtt_pass"), received);
        device.set_dump_password_masked(false);
    }
    if (!rig.start()) {
        round.failure = QStringLiteral("the device did not start");
        return;
    }
    rig.enable_logging()->setChecked(true);

    rig.click_connect();
    if (!rig.looks_connected()) {
        round.failure = QStringLiteral("the window did not connect");
        return;
    }
    StationZelvoWidget *form = rig.form();
    round.loaded_password = form->mqtt_pass_edit->text();

    if (!typed.isEmpty()) {
        form->mqtt_pass_edit->clear();
        form->mqtt_pass_edit->setFocus();
        // Key by key with its text: keyClicks takes Latin-1 characters only as ASCII.
        for (const QChar ch : typed)
            QTest::sendKeyEvent(QTest::Click, form->mqtt_pass_edit, Qt::Key_unknown, QString(ch), Qt::NoModifier);
    }

    form->save_btn->click();
    if (!WindowRig::wait_until([&] { return !rig.closer.seen.isEmpty(); }, BOX_WAIT_MS)) {
        round.failure = QStringLiteral("the save showed no result box");
        return;
    }

    device.clear_requests();
    rig.ping_timer()->setInterval(FAST_PING_INTERVAL_MS);
    if (!WindowRig::wait_until([&] { return device.commands().count(QStringLiteral("ping?")) >= PINGS_WANTED; },
                               PINGS_WAIT_MS)) {
        round.failure = QStringLiteral("the watchdog did not ping");
        return;
    }
    rig.connect_btn()->click();
    round.debug_tab_text = rig.debug_text();
    QTemporaryDir saved;
    auto *save_as = rig.debug_console()->findChild<LogSaveAs *>(QStringLiteral("log_save_as"));
    if (!saved.isValid() || !save_as) {
        round.failure = QStringLiteral("the Debug console has no Save As");
        return;
    }
    const QString path = saved.filePath(QStringLiteral("debug.txt"));
    save_as->file_picker = [path] { return path; };
    QFile file(path);
    if (!save_as->save_as() || !file.open(QIODevice::ReadOnly)) {
        round.failure = QStringLiteral("the Debug console was not saved");
        return;
    }
    round.saved_debug_log = QString::fromUtf8(file.readAll());
    round.console_out = rig.console.out;
    round.console_err = rig.console.err;
    round.box_titles = rig.closer.titles();
    round.device_password = device.config(QStringLiteral("mqtt_pass"));
    round.saved_password = device.saved_config(QStringLiteral("mqtt_pass"));
}

// The line of `haystack` that holds `needle`, for the failure message.
QString line_with(const QString &haystack, const QString &needle)
{
    for (const QString &line : haystack.split(QLatin1Char('\n'))) {
        if (line.contains(needle))
            return line;
    }
    return {};
}

} // namespace

class TestSecrets : public QObject
{
    Q_OBJECT

private slots:
    void cleanup() { DEBUG = false; }

    void password_neverInTheClear_data();
    void password_neverInTheClear();
};

void TestSecrets::password_neverInTheClear_data()
{
    QTest::addColumn<bool>("debug");
    QTest::addColumn<bool>("received");
    QTest::addColumn<bool>("typed");

    for (const bool debug : {false, true}) {
        const char *mode = debug ? "debug on" : "debug off";
        QTest::addRow("%s, received in the dump and sent back", mode) << debug << true << false;
        QTest::addRow("%s, typed and saved", mode) << debug << false << true;
        QTest::addRow("%s, received then replaced by a typed one", mode) << debug << true << true;
    }
}

void TestSecrets::password_neverInTheClear()
{
    QFETCH(bool, debug);
    QFETCH(bool, received);
    QFETCH(bool, typed);

    const QString typed_password = typed ? TYPED_PASSWORD : QString();
    const QString sent_password = typed ? TYPED_PASSWORD : RECEIVED_PASSWORD;
    QStringList secrets;
    if (received)
        secrets.append(RECEIVED_PASSWORD);
    if (typed)
        secrets.append(TYPED_PASSWORD);

    DEBUG = debug;
    Round round;
    OutputCapture capture;
    QVERIFY(capture.active());
    run_round(received ? RECEIVED_PASSWORD : QString(), typed_password, round);
    capture.stop();

    // The round really handled the password: shown after a Base64 dump, stored by the save.
    QVERIFY2(round.failure.isEmpty(), qPrintable(round.failure));
    QCOMPARE(round.box_titles, QStringList{QStringLiteral("Success")});
    if (received)
        QCOMPARE(round.loaded_password, RECEIVED_PASSWORD);
    else
        QVERIFY(round.loaded_password.isEmpty());
    QCOMPARE(round.device_password, sent_password);
    QCOMPARE(round.saved_password, sent_password);

    const QString console_out = round.console_out.join(QLatin1Char('\n'));
    const QString console_err = round.console_err.join(QLatin1Char('\n'));
    const QString qt_messages = capture.qt_messages.join(QLatin1Char('\n'));
    const std::pair<const char *, const QString *> texts[] = {
        {"console stdout", &console_out},
        {"console stderr", &console_err},
        {"Qt messages", &qt_messages},
        {"Debug tab", &round.debug_tab_text},
        {"saved Debug log", &round.saved_debug_log},
    };
    const std::pair<const char *, const QByteArray *> streams[] = {
        {"fd 1", &capture.stdout_bytes},
        {"fd 2", &capture.stderr_bytes},
    };
    for (const QString &secret : secrets) {
        for (const QString &form : text_forms(secret)) {
            for (const auto &[name, text] : texts) {
                QVERIFY2(
                    !text->contains(form),
                    qPrintable(
                        QStringLiteral("%1 holds \"%2\": %3").arg(QLatin1String(name), form, line_with(*text, form))));
            }
        }
        for (const QByteArray &form : byte_forms(secret)) {
            for (const auto &[name, bytes] : streams) {
                const qsizetype at = bytes->indexOf(form);
                QVERIFY2(at < 0, qPrintable(QStringLiteral("%1 holds the bytes %2 near: %3")
                                                .arg(QLatin1String(name), QString::fromLatin1(form.toHex()),
                                                     QString::fromUtf8(bytes->mid(qMax<qsizetype>(0, at - 40), 120)))));
            }
        }
    }

    // Every output was live, so the empty searches above missed nothing.
    QVERIFY2(round.debug_tab_text.contains(QStringLiteral("mqtt_pass=****;")), qPrintable(round.debug_tab_text));
    QCOMPARE(round.saved_debug_log, round.debug_tab_text);
    QVERIFY(round.debug_tab_text.contains(QStringLiteral("#ping?;")));
    QVERIFY(capture.stdout_bytes.contains("Configuration loaded:"));
    QVERIFY(capture.stdout_bytes.contains("DEBUG save_config: response = 'saved;'"));
    QCOMPARE(round.console_out.contains(QStringLiteral("[DEBUG] Ping OK")), debug);
}

QTEST_MAIN(TestSecrets)
#include "test_secrets.moc"
