// Faults of the line at every exchange of the connection and configuration flows. Each row puts
// one fault on one request and checks that the window ends settled, consistent with its link,
// with the boxes expected, and still able to connect to a healthy device.

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>

#include "config_tab.h"
#include "debug_tab.h"
#include "devices/station_zelvo.h"
#include "fault_kit.h"
#include "ota_tab.h"
#include "window_rig.h"

namespace {

constexpr Fault HangUp = Fault::HangUp;
constexpr Fault Silence = Fault::Silence;
constexpr Fault Late = Fault::Late;
constexpr Fault Garbage = Fault::Garbage;
constexpr Fault Bursts = Fault::Bursts;
constexpr Fault Flood = Fault::Flood;
constexpr Fault TwoAnswers = Fault::TwoAnswers;
// The faults of a text answer, in the order of the rows.
constexpr Fault LateDump = Fault::LateDump;
constexpr Fault CutDump = Fault::CutDump;
const std::initializer_list<Fault> TEXT_FAULTS = {HangUp, Silence,    Late,     Garbage, Bursts,
                                                  Flood,  TwoAnswers, LateDump, CutDump};
constexpr End Connected = End::Connected;
constexpr End Disconnected = End::Disconnected;
constexpr End Either = End::Either;

constexpr int BURST_PIECES = 8;
constexpr int BURST_GAP_MS = 60;
// How far past the exchange's time-out a late answer comes.
constexpr int LATE_BY_MS = 250;
constexpr int FAULT_WAIT_MS = 5000;
// An answer text that follows the real one in the same burst.
const QByteArray SECOND_ANSWER("ok;\r\n");
// The configuration dump answered at the load point; its values differ from the form's empty
// start, so a load shows in the form.
const QByteArray DUMP("version=4.5.6;device=StationZelvo;mode=MQTT;transport=TCP;dhcp=off;ip=10.0.0.7;"
                      "gateway=10.0.0.1;netmask=255.0.0.0;port=28051;broker=10.0.0.9:1883;"
                      "mqtt_client=box7;mqtt_user=op;mqtt_pass=****;config_end;\r\n");
const QString SAVE_FAILED = QStringLiteral("Failed to save configuration:\n");
// The save's steps in order: the command each sends and its failure text.
const QList<std::pair<const char *, const char *>> SAVE_STEPS = {
    {"mode=", "Failed to set mode"},
    {"transport=", "Failed to set transport"},
    {"dhcp=", "Failed to set DHCP"},
    {"ip=", "Failed to set IP"},
    {"gateway=", "Failed to set gateway"},
    {"netmask=", "Failed to set netmask"},
    {"port=", "Failed to set port"},
    {"broker=", "Failed to set MQTT broker"},
    {"mqtt_client=", "Failed to set MQTT client"},
    {"mqtt_user=", "Failed to set MQTT user"},
    {"mqtt_pass=", "Failed to set MQTT password"},
    {"save", "Failed to save to flash"},
};
// Each answer's delay in the rows where the watchdog must ping in the middle of a save.
constexpr int SLOW_ANSWER_MS = 250;

// Where a fault goes: the request's command starts with `prefix`.
struct Point
{
    const char *prefix;
    QByteArray answer; // what a healthy device answers
    int timeout_ms;    // the host's wait for that answer
};

Point point_for(const QString &prefix)
{
    static const Point points[] = {
        {"device?", "device=StationZelvo;\r\n", 500},
        {"config?", DUMP, 300},
        {"version?", "version=1.2.3;\r\n", 500},
        {"ping?", "pong;\r\n", 300},
        {"mode=", "ok;\r\n", 500},
        {"netmask=", "ok;\r\n", 500},
        {"save", "saved;\r\n", 2000},
        {"reset", "reset;\r\n", 2000},
        {"reboot", "rebooting;\r\n", 500},
    };
    for (const Point &point : points) {
        if (prefix == QLatin1String(point.prefix))
            return point;
    }
    qFatal("no such point: %s", qPrintable(prefix));
    return {};
}

// A healthy device's answer at the point with the fault on it, in place of the model's: the
// model never sees the request, so a refused reboot does not reboot it.
Reply faulty_reply(Fault fault, const Point &point)
{
    FaultShape shape;
    shape.late_ms = point.timeout_ms + LATE_BY_MS;
    shape.burst_pieces = BURST_PIECES;
    shape.burst_gap_ms = BURST_GAP_MS;
    shape.second_answer = SECOND_ANSWER;
    return apply_fault(fault, reply::bytes(point.answer), shape);
}

// What the device saw of a fault, written on the device thread and read by the test.
struct Probe
{
    // Index of the request that got the fault; -1 until it came.
    std::atomic<int> index{-1};
    // When the fault's last reply step is due, on the steady clock.
    std::atomic<std::int64_t> done_at_ms{0};
    // A ping came after that: its exchange has met whatever the fault left in the line.
    std::atomic<bool> pinged_after{false};
};

std::int64_t now_ms()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Puts the fault on the first request at the point.
std::shared_ptr<Probe> inject(SimulatedDevice &device, const QString &prefix, Fault fault)
{
    auto probe = std::make_shared<Probe>();
    const Point point = point_for(prefix);
    device.set_hook([probe, point, fault](const Request &request, int index, const SimulatedDevice::ModelCall &model) {
        if (request.kind != Request::Text)
            return model();
        if (probe->index.load() >= 0) {
            const std::int64_t now = now_ms();
            if (request.command == QLatin1String("ping?") && now > probe->done_at_ms.load())
                probe->pinged_after.store(true);
            // The device has one line: what it answers now goes out after the rest of a cut dump.
            if (fault == CutDump && now < probe->done_at_ms.load())
                return reply::delayed(model(), int(probe->done_at_ms.load() - now) + 1);
            return model();
        }
        if (!request.command.startsWith(QLatin1String(point.prefix)))
            return model();
        const Reply steps = faulty_reply(fault, point);
        probe->done_at_ms.store(now_ms() + reply::duration_ms(steps));
        probe->index.store(index);
        return steps;
    });
    return probe;
}

void add_columns()
{
    QTest::addColumn<QString>("point");
    QTest::addColumn<int>("fault");
    QTest::addColumn<QStringList>("boxes");
    QTest::addColumn<int>("end");
}

// A row named "<fault> at <point>"; further columns are appended to the result.
QTestData &add_row(const QString &point, const char *label, Fault fault, const QStringList &boxes, End end)
{
    return QTest::addRow("%s at %s", fault_name(fault), label) << point << int(fault) << boxes << int(end);
}

// The rows' common end: the fault came, the watchdog has its say after it, the window settles
// consistent with its link and with the row's boxes and end, then connects to a healthy device.
void settle_and_reconnect(WindowRig &rig, const Probe &probe)
{
    QFETCH(QStringList, boxes);
    QFETCH(int, end);
    QTRY_VERIFY_WITH_TIMEOUT(probe.index.load() >= 0, FAULT_WAIT_MS);
    QCOMPARE(rig.settles_after_fault(End(end), boxes, [&probe] { return probe.pinged_after.load(); }), QString());
    // Whatever the fault, no output of the window gave the password away.
    QCOMPARE(rig.output_holding(secret_pieces(DUMP_PASSWORD)), QString());
    QCOMPARE(rig.connects_healthy(), QString());
}

// A connected window with the fault armed at a point after the connect sequence.
struct Rig : WindowRig
{
    std::shared_ptr<Probe> probe;
};

// Connects the rig and arms the row's fault at its point; false (with the failure reported) when
// the window did not connect.
bool connect_rig(Rig &rig)
{
    QFETCH(QString, point);
    QFETCH(int, fault);
    [&] {
        // Every setting comes with the dump, so that a save sends all of them.
        rig.disclose_and_record();
        QVERIFY(rig.start());
        rig.enable_logging()->setChecked(true);
        rig.click_connect();
        QVERIFY(rig.looks_connected());
    }();
    rig.probe = inject(rig.device, point, Fault(fault));
    return !QTest::currentTestFailed();
}

// The result box a failed form action shows after Confirm, per fault at a point answered by a
// plain text: every fault but a hang-up gives a refused answer; a hang-up is a link failure.
QStringList action_boxes(Fault fault, bool confirmed)
{
    QStringList boxes;
    if (confirmed)
        boxes << QStringLiteral("Confirm");
    // A link failure during reset or reboot ends the handler without a result box.
    if (fault != HangUp || !confirmed)
        boxes << QStringLiteral("Error");
    return boxes;
}

// The end after a refused answer at a point that left part of an answer in the line: the next
// ping takes it and fails.
End leftover_end(Fault fault)
{
    switch (fault) {
    case HangUp:
    case Late:
    case Bursts:
    case CutDump:
        return Disconnected;
    case Flood:
        return Either;
    case Silence:
    case Garbage:
    case TwoAnswers:
    case LateDump:
        return Connected;
    case Fault::BadCheck:
    case Fault::StrayByte:
    case Fault::Repeated:
    case Fault::EndlessFlood:
        break; // no text row has them
    }
    return Either;
}

} // namespace

class TestFaultMatrixConfig : public QObject
{
    Q_OBJECT

private slots:
    void connect_faults_data()
    {
        add_columns();
        // What the sequence made of the answer: the device type named by the warning, or the
        // version shown once connected. Null where the link failed instead.
        QTest::addColumn<QString>("shown");
        const QStringList unsupported{QStringLiteral("Unsupported Device")};
        const QStringList connection_error{QStringLiteral("Connection Error")};
        // A second answer in the same burst is cut off with the value's ";": the device type is
        // recognised and the sequence completes.
        for (Fault fault : TEXT_FAULTS) {
            const QString shown = fault == HangUp       ? QString()
                                  : fault == TwoAnswers ? QStringLiteral("1.2.3")
                                                        : QStringLiteral("");
            const QStringList boxes = fault == HangUp       ? connection_error
                                      : fault == TwoAnswers ? QStringList()
                                                            : unsupported;
            add_row(QStringLiteral("device?"), "device?", fault, boxes, fault == TwoAnswers ? Connected : Disconnected)
                << shown;
        }
        for (Fault fault : TEXT_FAULTS) {
            // A dump in place of the version's answer begins with its version, up to its ";".
            const QString shown = fault == HangUp                         ? QString()
                                  : fault == TwoAnswers                   ? QStringLiteral("1.2.3")
                                  : fault == LateDump || fault == CutDump ? QStringLiteral("4.5.6")
                                                                          : QStringLiteral("");
            add_row(QStringLiteral("version?"), "version?", fault, fault == HangUp ? connection_error : QStringList(),
                    leftover_end(fault))
                << shown;
        }
    }

    void connect_faults()
    {
        QFETCH(QString, point);
        QFETCH(int, fault);
        QFETCH(QStringList, boxes);
        QFETCH(QString, shown);

        WindowRig rig;
        rig.disclose_and_record();
        QVERIFY(rig.start());
        const auto probe = inject(rig.device, point, Fault(fault));
        rig.enable_logging()->setChecked(true);
        const ModalCloser &closer = rig.closer;
        const ConsoleCapture &console = rig.console;

        rig.click_connect();

        const bool sequence_completed =
            console.out.contains(QStringLiteral("Connected to %1").arg(rig.device.port_path()));
        if (shown.isNull()) {
            // The link failed: its message is shown and written, and the sequence went no further.
            QVERIFY(!sequence_completed);
            QCOMPARE(closer.seen.size(), 1);
            const QString error = closer.seen.first().text;
            QVERIFY(!error.isEmpty());
            QVERIFY2(console.out.contains(QStringLiteral("Connection error: %1").arg(error)),
                     qPrintable(console.out.join(QLatin1Char('\n'))));
        } else if (boxes.contains(QStringLiteral("Unsupported Device"))) {
            QVERIFY(!sequence_completed);
            QCOMPARE(closer.seen.size(), 1);
            QCOMPARE(closer.seen.first().text,
                     QStringLiteral("Device type '%1' is not supported.\nExpected: StationZelvo").arg(shown));
        } else {
            QVERIFY(sequence_completed);
            QCOMPARE(rig.current_version_label()->text(), shown);
        }
        settle_and_reconnect(rig, *probe);
    }

    // The "config?" of the connect sequence, which fills the form.
    void config_load_faults_data()
    {
        add_columns();
        QTest::addColumn<QString>("form_ip");
        const QStringList error{QStringLiteral("Error")};
        // The last column is the IP edit right after the load; null where no form is left.
        const QString empty = QStringLiteral("");
        const QString loaded = QStringLiteral("10.0.0.7");
        add_row("config?", "config?", HangUp, {QStringLiteral("Connection Error")}, Disconnected) << QString();
        add_row("config?", "config?", Silence, error, Connected) << empty;
        // The dump lands behind the version answer and fails the first ping.
        add_row("config?", "config?", Late, error, Disconnected) << empty;
        add_row("config?", "config?", Garbage, error, Connected) << empty;
        // The part that came within the fixed wait is loaded; the rest fails a later exchange.
        add_row("config?", "config?", Bursts, {}, Disconnected) << loaded;
        add_row("config?", "config?", Flood, error, Either) << empty;
        add_row("config?", "config?", TwoAnswers, {}, Connected) << loaded;
        // The cut item, the password, is dropped; the version query takes the rest, and the
        // version's own answer with it or, left behind, fails the ping.
        add_row("config?", "config?", CutDump, {}, Either) << loaded;
    }

    void config_load_faults()
    {
        QFETCH(QString, point);
        QFETCH(int, fault);
        QFETCH(QString, form_ip);

        WindowRig rig;
        rig.disclose_and_record();
        QVERIFY(rig.start());
        const auto probe = inject(rig.device, point, Fault(fault));
        rig.enable_logging()->setChecked(true);

        rig.click_connect();

        StationZelvoWidget *form = rig.form();
        if (form_ip.isNull()) {
            QVERIFY(!form);
        } else {
            QVERIFY(form);
            QCOMPARE(form->ip_edit->text(), form_ip);
            // A load that failed leaves the form as it was built.
            if (form_ip.isEmpty())
                QCOMPARE(form->version_label->text(), QStringLiteral("Not connected"));
            else
                QCOMPARE(form->version_label->text(), QStringLiteral("4.5.6"));
        }
        settle_and_reconnect(rig, *probe);
    }

    void watchdog_faults_data()
    {
        add_columns();
        // Any answer but exactly "pong;", or none, disconnects at once.
        for (Fault fault : TEXT_FAULTS)
            add_row(QStringLiteral("ping?"), "ping?", fault, {}, Disconnected);
    }

    void watchdog_faults()
    {
        QFETCH(int, fault);

        Rig rig;
        if (!connect_rig(rig))
            return;
        const QStringList &console = rig.console.out;
        rig.console.out.clear();
        QTRY_VERIFY_WITH_TIMEOUT(!rig.link_open(), WindowRig::SETTLE_WAIT_MS);
        const QString expected_line = Fault(fault) == HangUp ? QStringLiteral("Device disconnected (exception: ")
                                                             : QStringLiteral("Device disconnected (ping failed)");
        QVERIFY2(!console.isEmpty() && console.first().startsWith(expected_line),
                 qPrintable(console.join(QLatin1Char('\n'))));
        settle_and_reconnect(rig, *rig.probe);
    }

    void save_faults_data()
    {
        add_columns();
        QTest::addColumn<QString>("failure");
        const struct
        {
            const char *point;
            const char *label;
            const char *failure;
        } points[] = {
            {"mode=", "mode=...", "Failed to set mode"},
            {"netmask=", "netmask=...", "Failed to set netmask"},
            {"save", "save", "Failed to save to flash"},
        };
        for (const auto &p : points) {
            for (Fault fault : TEXT_FAULTS) {
                // A hang-up fails the step with the link's own message.
                const QString failure =
                    fault == HangUp ? QString::fromLocal8Bit(std::strerror(EIO)) : QString::fromLatin1(p.failure);
                QTest::addRow("%s at %s", fault_name(fault), p.label)
                    << QString::fromLatin1(p.point) << int(fault) << action_boxes(fault, false)
                    << int(leftover_end(fault)) << failure;
            }
        }
        // The watchdog pings at a pumping point of the save and disconnects; the save then fails
        // at its next step (failure left empty: found from what was sent).
        for (Fault fault : {HangUp, Silence})
            QTest::addRow("%s at ping? between two settings", fault_name(fault))
                << QStringLiteral("ping?") << int(fault) << action_boxes(fault, false) << int(Disconnected)
                << QString();
    }

    void save_faults()
    {
        QFETCH(QString, point);
        QFETCH(QString, failure);

        Rig rig;
        if (!connect_rig(rig))
            return;
        const bool watchdog_point = point == QLatin1String("ping?");
        // Slow answers stretch the save over the watchdog's first ping.
        if (watchdog_point)
            rig.device.set_answer_delay_ms(SLOW_ANSWER_MS);
        rig.form()->save_btn->click();

        QVERIFY(rig.probe->index.load() >= 0);
        const QList<Request> sent = rig.device.requests();
        if (watchdog_point) {
            // The step after the last one sent is the first that finds the link closed.
            int next_step = 0;
            for (int i = 0; i < SAVE_STEPS.size(); ++i) {
                if (sent.at(rig.probe->index.load() - 1).command.startsWith(QLatin1String(SAVE_STEPS[i].first)))
                    next_step = i + 1;
            }
            QVERIFY2(next_step > 0 && next_step < SAVE_STEPS.size(), "the ping did not come between two settings");
            failure = QLatin1String(SAVE_STEPS[next_step].second);
        }
        QVERIFY(!rig.closer.seen.isEmpty());
        QCOMPARE(rig.closer.seen.first().text, SAVE_FAILED + failure);
        // The save stops at the faulty step: nothing of it is sent afterwards, nothing is saved.
        for (int i = rig.probe->index.load() + 1; i < sent.size(); ++i)
            QCOMPARE(sent.at(i).command, QStringLiteral("ping?"));
        settle_and_reconnect(rig, *rig.probe);
    }

    void form_action_faults_data()
    {
        add_columns();
        for (const char *point : {"reset", "reboot"}) {
            for (Fault fault : TEXT_FAULTS)
                add_row(QString::fromLatin1(point), point, fault, action_boxes(fault, true), leftover_end(fault));
        }
    }

    void form_action_faults()
    {
        QFETCH(QString, point);
        QFETCH(int, fault);

        Rig rig;
        if (!connect_rig(rig))
            return;
        const ConsoleCapture &console = rig.console;
        rig.console.err.clear();
        QSignalSpy reboots(rig.form(), &StationZelvoWidget::reboot_requested);
        QVERIFY(reboots.isValid());
        rig.closer.answer_next(QMessageBox::Yes);
        StationZelvoWidget *form = rig.form();
        (point == QLatin1String("reset") ? form->reset_btn : form->reboot_btn)->click();

        // No refused or failed reboot is taken for an accepted one.
        QCOMPARE(reboots.count(), 0);
        if (Fault(fault) == HangUp) {
            QCOMPARE(console.err.size(), 1);
            QVERIFY2(console.err.first().endsWith(QString::fromLocal8Bit(std::strerror(EIO))),
                     qPrintable(console.err.first()));
        } else {
            QCOMPARE(rig.closer.seen.size(), 2);
            QCOMPARE(rig.closer.seen.last().text, point == QLatin1String("reset")
                                                      ? QStringLiteral("Failed to reset configuration")
                                                      : QStringLiteral("Failed to reboot device"));
        }
        settle_and_reconnect(rig, *rig.probe);
    }
};

QTEST_MAIN(TestFaultMatrixConfig)
#include "test_fault_matrix_config.moc"
