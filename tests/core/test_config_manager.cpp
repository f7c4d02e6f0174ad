/*
 * Runs a ConfigManager against a simulated serial device and checks what goes out on the wire,
 * what the caller gets back, what is traced and what is printed. Each test gets a fresh LinkRig
 * from init() with its link closed, and connected_client() opens it. A test queues replies with
 * script(), one per request, and once they are used up the device's own model answers. Requests
 * and answers are matched by order alone, so bytes left unread by one exchange become the next
 * one's answer. Many tests build that situation on purpose, with gaps in milliseconds chosen
 * around the client's waits.
 */
#include <QElapsedTimer>
#include <QThread>
#include <QtTest>

#include <memory>
#include <thread>

#include "console_capture.h"
#include "delayed_call.h"
#include "link_rig.h"

namespace {

using Trace = LinkRig::Trace;

// Calls one operation by name and shows its result as text: queries as they are, booleans
// as "true"/"false", the dump as its number of keys.
QString call(ConfigManager &config, const QString &op, const QString &arg = {})
{
    // Results become text so that one data table can hold queries and booleans side by side. A
    // failed query gives "" and a failed setter gives "false", so the two stay distinguishable in
    // a row.
    const auto flag = [](bool ok) { return QString(ok ? "true" : "false"); };
    if (op == "get_mode")
        return config.get_mode();
    if (op == "get_ip")
        return config.get_ip();
    if (op == "get_version")
        return config.get_version();
    if (op == "get_device")
        return config.get_device();
    if (op == "set_mode")
        return flag(config.set_mode(arg));
    if (op == "set_ip")
        return flag(config.set_ip(arg));
    if (op == "set_transport")
        return flag(config.set_transport(arg));
    // Only the exact text "true" switches DHCP on. Other arguments, such as the "x" and "MQTT"
    // that some tests pass to every operation, mean off.
    if (op == "set_dhcp")
        return flag(config.set_dhcp(arg == "true"));
    if (op == "set_gateway")
        return flag(config.set_gateway(arg));
    if (op == "set_netmask")
        return flag(config.set_netmask(arg));
    if (op == "set_port")
        return flag(config.set_port(arg));
    if (op == "set_broker")
        return flag(config.set_broker(arg));
    if (op == "set_mqtt_client")
        return flag(config.set_mqtt_client(arg));
    if (op == "set_mqtt_user")
        return flag(config.set_mqtt_user(arg));
    if (op == "set_mqtt_pass")
        return flag(config.set_mqtt_pass(arg));
    if (op == "ping")
        return flag(config.ping());
    if (op == "save_config")
        return flag(config.save_config());
    if (op == "reset_config")
        return flag(config.reset_config());
    if (op == "reboot_device")
        return flag(config.reboot_device());
    // Only the size survives here, so "0" stands for an empty map. Tests that care about the keys
    // or values call get_all_config() directly.
    if (op == "get_all_config")
        return QString::number(config.get_all_config().size());
    if (op == "_send_command")
        return config._send_command(arg);
    // A misspelled name in a data table must stop the run. Returning "" instead would look like a
    // query that got no answer, which several rows expect.
    qFatal("unknown operation %s", qPrintable(op));
    return {};
}

} // namespace

// Lets Reply be used as a data column type, as in answer_decidesResult_data() and
// cancel_endsWaitUnanswered_data().
Q_DECLARE_METATYPE(Reply)

class TestConfigManager : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    // Through the device; the text rules alone are tested in test_text_codec.
    void notConnected_failsWithoutSendingOrTracing_data();
    void notConnected_failsWithoutSendingOrTracing();
    void setter_sendsExactWireText_data();
    void setter_sendsExactWireText();
    void answer_decidesResult_data();
    void answer_decidesResult();
    void saveConfig_alwaysPrintsResponse_data();
    void saveConfig_alwaysPrintsResponse();
    void unframeableValue_isRefusedUnsent_data();
    void unframeableValue_isRefusedUnsent();
    void exchange_tracesFrameAndStrippedAnswer();
    void lateAnswer_isTakenByNextExchange();
    void twoBursts_firstOnlyRestGoesToNext();
    void whitespaceBurst_givesEmptyTracedAnswer();
    void floodingAnswer_atMostOneReadBufferRestUnread();
    void zeroTimeout_writesAndTracesWithoutReading();
    void waitOnLine_answerEndsAtItsSemicolon_data();
    void waitOnLine_answerEndsAtItsSemicolon();
    void waitOnLine_waitingAnswerTakenLaterOneGoesToNext();
    void waitOnLine_floodWithoutSemicolon_atMostOneReadBufferRestUnread();
    void password_maskedInTraceOnly();
    void passwordCutAcrossExchanges_staysMaskedInTrace_data();
    void passwordCutAcrossExchanges_staysMaskedInTrace();
    void lateDumpCutInPassword_shownAndSaveLineMaskBoth();
    void drain_dropsLeftoversUntilQuiet();
    void drain_talkingDevice_endsAtMaxWait();
    void drain_passwordCutAcrossTheDrop_staysMasked();
    void cancel_endsWaitUnanswered_data();
    void cancel_endsWaitUnanswered();
    void cancelled_writesNothingMore();
    void consoleSink_takesLinesOffStandardOutput();
    void dump_fromDevice();
    void dump_silentDeviceGivesEmptyMap();
    void dump_cutAfterWaitRestGoesToNext();
    void hangUp_reachesCaller_data();
    void hangUp_reachesCaller();

private:
    ConfigManager &connected_client();

    // Started with its link closed; connected_client() opens it.
    std::unique_ptr<LinkRig> rig;
};

// Qt Test runs this before each test function and again before each data row, so scripts, stored
// settings, traces and a cancelled client don't carry over from one row to the next. If the rig
// fails to start, the row fails here and its body is not run.
void TestConfigManager::init()
{
    rig = std::make_unique<LinkRig>();
    QVERIFY(rig->start(false));
}

// Destroys the rig after each row, also after a failed one. References obtained from
// connected_client() end their life here, so they must not be kept beyond the test body.
void TestConfigManager::cleanup()
{
    rig.reset();
}

// Opens the link and hands out the rig's own client, which stays owned by the rig. The failure is
// fatal because QVERIFY returns without a value and so can't be used in a function that returns a
// reference.
ConfigManager &TestConfigManager::connected_client()
{
    if (!rig->open())
        qFatal("cannot open the simulated device");
    return rig->config;
}

// Queries fail with an empty text and the commands with false, each printing one line. Two rows
// differ: save_config adds its response line even though nothing was exchanged, and get_all_config
// gives an empty map and prints nothing.
void TestConfigManager::notConnected_failsWithoutSendingOrTracing_data()
{
    QTest::addColumn<QString>("op");
    QTest::addColumn<QString>("result");
    QTest::addColumn<QStringList>("lines");
    const QStringList not_connected{"Error: Not connected"};
    for (const char *op : {"get_mode", "get_ip", "get_version", "get_device", "_send_command"})
        QTest::newRow(op) << op << "" << not_connected;
    for (const char *op : {"set_mode", "set_ip", "set_dhcp", "set_mqtt_pass", "ping", "reset_config", "reboot_device"})
        QTest::newRow(op) << op << "false" << not_connected;
    QTest::newRow("save_config") << "save_config"
                                 << "false" << QStringList{"Error: Not connected", "DEBUG save_config: response = ''"};
    QTest::newRow("get_all_config silent") << "get_all_config"
                                           << "0" << QStringList{};
}

void TestConfigManager::notConnected_failsWithoutSendingOrTracing()
{
    QFETCH(QString, op);
    QFETCH(QString, result);
    QFETCH(QStringList, lines);

    // Connected once and closed again: the client must not touch the released port.
    QVERIFY(rig->open());
    rig->serial.disconnect();
    // The capture starts after the open and close, so that the compared lines are those of the one
    // call below.
    ConsoleCapture capture;
    QCOMPARE(call(rig->config, op, "x"), result);
    QCOMPARE(capture.out, lines);
    QVERIFY(rig->traces.isEmpty());
    // The device receives on its own schedule, so an empty request list right after the call would
    // prove little. The pause gives a wrongly written frame time to arrive.
    QThread::msleep(50);
    QVERIFY(rig->device.requests().isEmpty());
}

// A frame is "#", key, "=", value, ";" and a line feed. Values go out as given, as UTF-8: an empty
// ip is sent as "#ip=;", the port keeps its leading zeros and the client id its outer spaces. The
// password is the exception, being Base64 of its UTF-8 bytes, so "secret" travels as c2VjcmV0.
void TestConfigManager::setter_sendsExactWireText_data()
{
    QTest::addColumn<QString>("op");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QByteArray>("wire");
    QTest::newRow("mode") << "set_mode"
                          << "MQTT" << QByteArray("#mode=MQTT;\n");
    QTest::newRow("ip") << "set_ip"
                        << "10.0.0.7" << QByteArray("#ip=10.0.0.7;\n");
    QTest::newRow("ip empty") << "set_ip"
                              << "" << QByteArray("#ip=;\n");
    QTest::newRow("transport") << "set_transport"
                               << "TCP" << QByteArray("#transport=TCP;\n");
    QTest::newRow("dhcp on") << "set_dhcp"
                             << "true" << QByteArray("#dhcp=on;\n");
    QTest::newRow("dhcp off") << "set_dhcp"
                              << "false" << QByteArray("#dhcp=off;\n");
    QTest::newRow("gateway") << "set_gateway"
                             << "10.0.0.1" << QByteArray("#gateway=10.0.0.1;\n");
    QTest::newRow("netmask") << "set_netmask"
                             << "255.0.0.0" << QByteArray("#netmask=255.0.0.0;\n");
    QTest::newRow("port as text") << "set_port"
                                  << "0080" << QByteArray("#port=0080;\n");
    QTest::newRow("broker") << "set_broker"
                            << "10.0.0.2:1883" << QByteArray("#broker=10.0.0.2:1883;\n");
    QTest::newRow("client id untrimmed") << "set_mqtt_client"
                                         << " box 1 " << QByteArray("#mqtt_client= box 1 ;\n");
    QTest::newRow("user UTF-8") << "set_mqtt_user"
                                << "j\u00fcrg" << QByteArray("#mqtt_user=j\xc3\xbcrg;\n");
    QTest::newRow("password Base64") << "set_mqtt_pass"
                                     << "secret" << QByteArray("#mqtt_pass=c2VjcmV0;\n");
    QTest::newRow("password UTF-8 Base64") << "set_mqtt_pass"
                                           << "p\u00e4ssw\u00f6rd" << QByteArray("#mqtt_pass=cMOkc3N3w7ZyZA==;\n");
    // A bare ";" would end the frame early, and the other setters refuse it. Base64 has no such
    // character, so "a;b" becomes YTti and needs no refusal.
    QTest::newRow("password with ; travels encoded") << "set_mqtt_pass"
                                                     << "a;b" << QByteArray("#mqtt_pass=YTti;\n");
    QTest::newRow("password empty") << "set_mqtt_pass"
                                    << "" << QByteArray("#mqtt_pass=;\n");
}

void TestConfigManager::setter_sendsExactWireText()
{
    QFETCH(QString, op);
    QFETCH(QString, value);
    QFETCH(QByteArray, wire);
    // The scripted "ok;" makes each setter succeed whatever the device model would think of the
    // value, so the row depends on the bytes sent alone.
    rig->device.script({reply::bytes("ok;\r\n")});
    QCOMPARE(call(connected_client(), op, value), QString("true"));
    QCOMPARE(rig->device.requests().size(), 1);
    // The comparison is on the raw bytes, line feed included, because the trace shows the frame
    // without its line end and with the password masked.
    QCOMPARE(rig->device.requests().first().raw, wire);
}

// Success needs the whole stripped answer to match. A setter takes "ok;" but neither "ok" nor
// "ok;xyz", and "ok;" does not count for ping or reset_config. A query looks for its own key in
// the answer and gives "" when that key is absent.
void TestConfigManager::answer_decidesResult_data()
{
    QTest::addColumn<QString>("op");
    QTest::addColumn<bool>("scripted");
    QTest::addColumn<Reply>("answer");
    QTest::addColumn<QString>("result");
    // The simulated device's own answer, or a scripted one.
    const auto model = [](const char *name, const char *op, const char *result) {
        QTest::newRow(name) << QString(op) << false << Reply() << QString(result);
    };
    const auto scripted = [](const char *name, const char *op, const Reply &answer, const char *result) {
        QTest::newRow(name) << QString(op) << true << answer << QString(result);
    };
    model("get_mode", "get_mode", "MOAS");
    model("get_ip", "get_ip", "192.168.1.100");
    model("get_version", "get_version", "1.2.3");
    model("get_device", "get_device", "StationZelvo");
    scripted("query, other key", "get_device", reply::bytes("version=1.2.3;\r\n"), "");
    // The version is found even when a full dump arrives in place of the short answer, and it ends
    // at its own ";" instead of running on into "device=".
    scripted("version answered by a late dump", "get_version",
             reply::bytes("version=1.2.3;device=StationZelvo;mode=MOAS;mqtt_pass=****;config_end;\r\n"), "1.2.3");
    scripted("query, silence", "get_version", reply::silence(), "");
    model("setter ok", "set_mode", "true");
    scripted("setter refused by device", "set_mode", reply::bytes("error;\r\n"), "false");
    scripted("setter ok without ;", "set_ip", reply::bytes("ok\r\n"), "false");
    scripted("setter ok; with more text", "set_ip", reply::bytes("ok;xyz\r\n"), "false");
    // The bytes 0xff and the unfinished sequence 0xe2 0x82 are dropped in decoding, and stripping
    // removes the line end. What is left is "ok;", so the setter succeeds.
    scripted("setter, invalid UTF-8 dropped", "set_ip", reply::bytes("o\xffk;\xe2\x82\r\n"), "true");
    scripted("setter, silence", "set_ip", reply::silence(), "false");
    model("ping ok", "ping", "true");
    scripted("ping other", "ping", reply::bytes("ok;\r\n"), "false");
    scripted("ping silence", "ping", reply::silence(), "false");
    model("save ok", "save_config", "true");
    scripted("save refused", "save_config", reply::bytes("error;\r\n"), "false");
    model("reset ok", "reset_config", "true");
    scripted("reset refused", "reset_config", reply::bytes("ok;\r\n"), "false");
    model("reboot ok", "reboot_device", "true");
    scripted("reboot refused", "reboot_device", reply::bytes("error;\r\n"), "false");
}

void TestConfigManager::answer_decidesResult()
{
    QFETCH(QString, op);
    QFETCH(bool, scripted);
    QFETCH(Reply, answer);
    QFETCH(QString, result);
    if (scripted)
        rig->device.script({answer});
    // Every operation gets "MQTT" as its argument. It is a value the model accepts for set_mode,
    // and the queries ignore it.
    QCOMPARE(call(connected_client(), op, "MQTT"), result);
}

// The printed response is the stripped text, so a lone line end shows as ''. The line appears for
// success and refusal alike, which makes it useful when a save fails.
void TestConfigManager::saveConfig_alwaysPrintsResponse_data()
{
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<bool>("saved");
    QTest::addColumn<QString>("line");
    QTest::newRow("saved") << QByteArray("saved;\r\n") << true << "DEBUG save_config: response = 'saved;'";
    QTest::newRow("refused") << QByteArray("error;\r\n") << false << "DEBUG save_config: response = 'error;'";
    QTest::newRow("blank") << QByteArray("\r\n") << false << "DEBUG save_config: response = ''";
}

void TestConfigManager::saveConfig_alwaysPrintsResponse()
{
    QFETCH(QByteArray, answer);
    QFETCH(bool, saved);
    QFETCH(QString, line);
    rig->device.script({reply::bytes(answer)});
    ConfigManager &client = connected_client();
    // Capturing begins once the link is open, so the list holds the output of save_config() alone.
    ConsoleCapture capture;
    QCOMPARE(client.save_config(), saved);
    QCOMPARE(capture.out, QStringList{line});
}

void TestConfigManager::unframeableValue_isRefusedUnsent_data()
{
    QTest::addColumn<QString>("op");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("key");
    QTest::newRow("; in ip") << "set_ip"
                             << "1.2.3.4;reboot"
                             << "ip";
    QTest::newRow("CR in client id") << "set_mqtt_client"
                                     << "a\rb"
                                     << "mqtt_client";
    QTest::newRow("LF in user") << "set_mqtt_user"
                                << "u\n#reset"
                                << "mqtt_user";
    QTest::newRow("; alone in broker") << "set_broker"
                                       << ";"
                                       << "broker";
    QTest::newRow("; in mode") << "set_mode"
                               << "MOAS;save"
                               << "mode";
    QTest::newRow("LF in gateway") << "set_gateway"
                                   << "1.1.1.1\n"
                                   << "gateway";
    QTest::newRow("CR in netmask") << "set_netmask"
                                   << "\r255.0.0.0"
                                   << "netmask";
    QTest::newRow("; in port") << "set_port"
                               << "80;"
                               << "port";
    QTest::newRow("; in transport") << "set_transport"
                                    << "USB;"
                                    << "transport";
}

void TestConfigManager::unframeableValue_isRefusedUnsent()
{
    QFETCH(QString, op);
    QFETCH(QString, value);
    QFETCH(QString, key);
    ConfigManager &client = connected_client();
    ConsoleCapture capture;
    QCOMPARE(call(client, op, value), QString("false"));
    // The message names the key as sent on the wire, such as mqtt_client, and leaves out the
    // refused value.
    QCOMPARE(capture.out, QStringList{"Error: invalid character in " + key + " value"});
    QVERIFY(rig->traces.isEmpty());
    QThread::msleep(50);
    QVERIFY(rig->device.requests().isEmpty());
    // The link is still fine for the next command.
    QVERIFY(client.ping());
}

// The answer is stripped at both ends, so " \r\nversion=9.9;\r\n" is returned and traced as
// "version=9.9;". The sent frame is traced without its line feed, though the device does receive
// one.
void TestConfigManager::exchange_tracesFrameAndStrippedAnswer()
{
    ConfigManager &client = connected_client();
    rig->device.script({reply::bytes(" \r\nversion=9.9;\r\n")});
    QCOMPARE(client._send_command("version?"), QString("version=9.9;"));
    QCOMPARE(rig->device.requests().first().raw, QByteArray("#version?;\n"));
    QCOMPARE(rig->traces, (QList<Trace>{{"tx", "#version?;"}, {"rx", "version=9.9;"}}));

    // Without a callback the exchange behaves the same and traces nothing.
    client.debug_callback = {};
    // The one scripted reply is used up, so the model answers with its own version 1.2.3. The
    // trace count staying at 2 shows that neither direction was reported.
    QCOMPARE(client.get_version(), QString("1.2.3"));
    QCOMPARE(rig->traces.size(), 2);
}

// Nothing ties an answer to its request, so a reply that misses its time-out is handed to the next
// command. Here "version=1.2.3;" comes 700 ms after the version query, which gave up after 500 ms,
// and the following "ping?" returns it.
void TestConfigManager::lateAnswer_isTakenByNextExchange()
{
    ConfigManager &client = connected_client();
    // Answered after the 0.5 s time-out; the next command gets nothing of its own.
    rig->device.script({reply::bytes("version=1.2.3;\r\n", 700), reply::silence()});
    QElapsedTimer timer;
    timer.start();
    QCOMPARE(client.get_version(), QString());
    // The limit sits 50 ms below the 500 ms time-out to allow for timer granularity.
    QVERIFY(timer.elapsed() >= 450);
    QCOMPARE(rig->traces.size(), 1); // a time-out is not traced
    // Waits for all 16 bytes; sizeof counts the literal's terminating zero, hence the minus one.
    // Reading sooner could take only part of the late answer and leave the rest to upset the last
    // ping.
    QTRY_VERIFY(rig->serial.bytes_waiting() >= qsizetype(sizeof "version=1.2.3;\r\n" - 1));
    QCOMPARE(client._send_command("ping?"), QString("version=1.2.3;"));
    // The scripted silence for "ping?" matters here. A "pong;" to that request would still be on
    // the line, and this call couldn't show that request and answer are back in step.
    QCOMPARE(client.ping(), true);
}

// By default an exchange ends with the first burst, complete or not. The 16 bytes are sent as two
// halves 150 ms apart, so the first command returns the 8 characters "version=" and the second
// gets "1.2.3;".
void TestConfigManager::twoBursts_firstOnlyRestGoesToNext()
{
    ConfigManager &client = connected_client();
    rig->device.script({reply::bursts("version=1.2.3;\r\n", 2, 150), reply::silence()});
    QCOMPARE(client._send_command("version?"), QString("version="));
    QTRY_VERIFY(rig->serial.bytes_waiting() >= qsizetype(sizeof "1.2.3;\r\n" - 1));
    QCOMPARE(client._send_command("mode?"), QString("1.2.3;"));
}

// A burst of nothing but a line end still counts as an answer. It is traced as an empty "rx",
// whereas a time-out leaves no "rx" at all, so the trace can tell the two apart although both
// return "".
void TestConfigManager::whitespaceBurst_givesEmptyTracedAnswer()
{
    ConfigManager &client = connected_client();
    rig->device.script({reply::bytes("\r\n")});
    QElapsedTimer timer;
    timer.start();
    QCOMPARE(client._send_command("ping?"), QString());
    // Ended by the burst, not by the time-out.
    QVERIFY(timer.elapsed() < 400);
    QCOMPARE(rig->traces, (QList<Trace>{{"tx", "#ping?;"}, {"rx", ""}}));
}

// One exchange returns at most READ_BUFFER_SIZE bytes, and the port holds no more than that
// unread. With a flood of four buffers, the first read takes one, the waiting count fills up again
// from the remainder, and the second read takes another.
void TestConfigManager::floodingAnswer_atMostOneReadBufferRestUnread()
{
    ConfigManager &client = connected_client();
    const QByteArray flood(4 * SerialManager::READ_BUFFER_SIZE, 'x');
    rig->device.script({reply::bytes(flood), reply::silence()});
    // Well after the flood is all on its way, so the read is not cut by its arrival.
    client._send_command("ping?", 0);
    QTRY_COMPARE(rig->serial.bytes_waiting(), SerialManager::READ_BUFFER_SIZE);
    QCOMPARE(client._send_command("mode?").size(), qsizetype(SerialManager::READ_BUFFER_SIZE));
    // The rest stayed unread, for the next exchanges.
    QTRY_COMPARE(rig->serial.bytes_waiting(), SerialManager::READ_BUFFER_SIZE);
    QCOMPARE(client._send_command("mode?").size(), qsizetype(SerialManager::READ_BUFFER_SIZE));
}

// With wait_on_line set, bursts are gathered until a ";" arrives or the time-out ends the wait. In
// the first row "versio" and "n=1.2.3;" come 80 ms apart and are returned as one answer with a
// single trace entry.
void TestConfigManager::waitOnLine_answerEndsAtItsSemicolon_data()
{
    // What the device sends: `first`, and `second` gap_ms later (none when empty).
    QTest::addColumn<QByteArray>("first");
    QTest::addColumn<int>("gap_ms");
    QTest::addColumn<QByteArray>("second");
    QTest::addColumn<double>("timeout");
    QTest::addColumn<QString>("answer");
    // The one "rx" trace, or none when empty.
    QTest::addColumn<QString>("traced");
    QTest::addColumn<bool>("ended_by_semicolon");
    QTest::newRow("answer in two bursts: taken whole")
        << QByteArray("versio") << 80 << QByteArray("n=1.2.3;\r\n") << 0.5 << "version=1.2.3;"
        << "version=1.2.3;" << true;
    QTest::newRow("password cut across the bursts: masked in the one trace")
        << QByteArray("mqtt_pass=c2Vj") << 80 << QByteArray("cmV0;\r\n") << 0.5 << "mqtt_pass=c2VjcmV0;"
        << "mqtt_pass=****;" << true;
    QTest::newRow("a whitespace burst alone does not end it")
        << QByteArray("\r\n") << 80 << QByteArray("pong;") << 0.5 << "pong;"
        << "pong;" << true;
    QTest::newRow("no semicolon until the time-out: what came")
        << QByteArray("pong") << 0 << QByteArray() << 0.3 << "pong"
        << "pong" << false;
    QTest::newRow("silence: empty, untraced") << QByteArray() << 0 << QByteArray() << 0.3 << ""
                                              << "" << false;
}

void TestConfigManager::waitOnLine_answerEndsAtItsSemicolon()
{
    QFETCH(QByteArray, first);
    QFETCH(int, gap_ms);
    QFETCH(QByteArray, second);
    QFETCH(double, timeout);
    QFETCH(QString, answer);
    QFETCH(QString, traced);
    QFETCH(bool, ended_by_semicolon);
    // The mode is set on the client itself, before the exchange. A new rig for each row means it
    // needs no resetting.
    ConfigManager &client = connected_client();
    client.wait_on_line = true;
    Reply reply;
    // An empty part adds no step, so the last row queues a Reply without steps, which is a silent
    // device.
    if (!first.isEmpty())
        reply.append({0, first, false});
    if (!second.isEmpty())
        reply.append({gap_ms, second, false});
    rig->device.script({reply});

    QElapsedTimer clock;
    clock.start();
    QCOMPARE(client._send_command("ping?", timeout), answer);
    const qint64 elapsed = clock.elapsed();
    if (ended_by_semicolon)
        QVERIFY2(elapsed >= gap_ms && elapsed < timeout * 1000 - 100, qPrintable(QString::number(elapsed)));
    else
        QVERIFY2(elapsed >= timeout * 1000, qPrintable(QString::number(elapsed)));
    QList<Trace> expected{{"tx", "#ping?;"}};
    if (!traced.isEmpty())
        expected.append({"rx", traced});
    QCOMPARE(rig->traces, expected);
}

// Even in this mode an exchange accepts what was already on the line. get_mode() takes the waiting
// "mode=MOAS;", while the "ok;" sent 50 ms after its request stays behind and lets set_mode()
// succeed although its own request gets silence.
void TestConfigManager::waitOnLine_waitingAnswerTakenLaterOneGoesToNext()
{
    ConfigManager &client = connected_client();
    client.wait_on_line = true;
    // An answer waiting before the request is this request's, as at the protocol's pace; bytes
    // behind its ";" that came later are the next exchange's.
    rig->device.inject("mode=MOAS;");
    QTRY_VERIFY(rig->serial.bytes_waiting() > 0);
    rig->device.script({reply::bytes("ok;", 50), reply::silence()});
    QCOMPARE(client.get_mode(), QString("MOAS"));
    QTRY_VERIFY(rig->serial.bytes_waiting() > 0);
    QVERIFY(client.set_mode("MQTT"));
}

// Sixteen bursts of a quarter buffer each arrive 5 ms apart, about 80 ms in all and far inside the
// 2 s time-out. The fourth fills the buffer, and growth stops there even though no ";" came.
void TestConfigManager::waitOnLine_floodWithoutSemicolon_atMostOneReadBufferRestUnread()
{
    ConfigManager &client = connected_client();
    client.wait_on_line = true;
    // More than a read buffer, in bursts, and never a ";": the answer stops growing at one buffer.
    const QByteArray flood(4 * SerialManager::READ_BUFFER_SIZE, 'x');
    rig->device.script({reply::bursts(flood, 16, 5), reply::silence()});
    QCOMPARE(client._send_command("ping?", 2.0).size(), qsizetype(SerialManager::READ_BUFFER_SIZE));
    QTRY_VERIFY(rig->serial.bytes_waiting() > 0);
}

// A time-out of 0 makes _send_command() write only: it returns "" at once and the answer, when it
// comes, is left on the line.
void TestConfigManager::zeroTimeout_writesAndTracesWithoutReading()
{
    ConfigManager &client = connected_client();
    QCOMPARE(client._send_command("ping?", 0), QString());
    QCOMPARE(rig->traces, (QList<Trace>{{"tx", "#ping?;"}}));
    // The write returns before the device has taken the request, so the test waits for it before
    // looking at the commands.
    QVERIFY(rig->device.wait_for_requests(1, 1000));
    QCOMPARE(rig->device.commands(), QStringList{"ping?"});
    // The unread answer waits for the next exchange.
    QTRY_VERIFY(rig->serial.bytes_waiting() >= qsizetype(sizeof "pong;\r\n" - 1));
    // The silence is queued only after the whole "pong;" has arrived. Queued earlier, it could be
    // spent on the ping itself and there would be nothing left to read.
    rig->device.script({reply::silence()});
    QCOMPARE(client._send_command("mode?"), QString("pong;"));
}

// Masking applies to the trace text alone. The wire carries the Base64 form, the device stores the
// plain password, and the caller gets real values, both from _send_command() and, decoded, from
// the dump.
void TestConfigManager::password_maskedInTraceOnly()
{
    ConfigManager &client = connected_client();
    QVERIFY(client.set_mqtt_pass("secret"));
    QCOMPARE(rig->device.requests().last().raw, QByteArray("#mqtt_pass=c2VjcmV0;\n"));
    QCOMPARE(rig->device.config("mqtt_pass"), QString("secret"));
    QCOMPARE(rig->traces.first(), (Trace{"tx", "#mqtt_pass=****;"}));

    rig->traces.clear();
    rig->device.script({reply::bytes("mqtt_pass=c2VjcmV0;\r\n")});
    QCOMPARE(client._send_command("mqtt_pass?"), QString("mqtt_pass=c2VjcmV0;"));
    QCOMPARE(rig->traces.last(), (Trace{"rx", "mqtt_pass=****;"}));

    rig->traces.clear();
    // The device normally masks the password in its dump by itself. Switching that off puts the
    // real Base64 text on the line, so the masking seen in the trace has to be the client's.
    rig->device.set_dump_password_masked(false);
    const ConfigMap dump = client.get_all_config();
    QCOMPARE(dump.value("mqtt_pass"), QString("secret"));
    QCOMPARE(rig->traces.size(), 2);
    QVERIFY(rig->traces.last().text.contains("mqtt_pass=****;"));
    QVERIFY(!rig->traces.last().text.contains("c2VjcmV0"));
}

// A password split over several reads must be masked in each part, though the later parts have no
// "mqtt_pass=" in front of them. The client therefore has to remember between exchanges that it is
// inside the value, up to the closing ";". The pieces UXg3I, XZLIzJ and 6Vw== show as "****" three
// times.
void TestConfigManager::passwordCutAcrossExchanges_staysMaskedInTrace_data()
{
    // The dump's bursts: the first is read after the dump's wait, the second becomes the version
    // query's answer, the third the first ping's. The password is Base64 of "Qx7!vK#2zW".
    QTest::addColumn<QByteArray>("first");
    QTest::addColumn<QByteArray>("second");
    QTest::addColumn<QByteArray>("third");
    QTest::addColumn<bool>("detach_for_version");
    QTest::addColumn<QStringList>("traced");
    const QByteArray head = "version=1.2.3;device=StationZelvo;mqtt_user=operator;";
    const QString rx_head = "rx " + QString::fromLatin1(head);
    QTest::newRow("cut inside the value")
        << head + "mqtt_pass=UXg3I" << QByteArray("XZLIzJ") << QByteArray("6Vw==;config_end;\r\n") << false
        << QStringList{"tx #config?;", rx_head + "mqtt_pass=****", "tx #version?;", "rx ****",
                       "tx #ping?;",   "rx ****;config_end;",      "tx #ping?;",    "rx pong;"};
    // Here even the marker is split, as "mqtt_pa" and "ss=", and the read that completes it
    // happens with no callback set. The next traced answer is still masked, so the tracking must
    // go on while nothing is being traced.
    QTest::newRow("cut inside the marker, trace detached meanwhile")
        << head + "mqtt_pa" << QByteArray("ss=UXg3IXZL") << QByteArray("IzJ6Vw==;config_end;\r\n") << true
        << QStringList{"tx #config?;",        rx_head + "mqtt_pa", "tx #ping?;",
                       "rx ****;config_end;", "tx #ping?;",        "rx pong;"};
}

void TestConfigManager::passwordCutAcrossExchanges_staysMaskedInTrace()
{
    QFETCH(QByteArray, first);
    QFETCH(QByteArray, second);
    QFETCH(QByteArray, third);
    QFETCH(bool, detach_for_version);
    QFETCH(QStringList, traced);

    ConfigManager &client = connected_client();
    // Gaps well beyond the dump's 0.3 s wait and within the version query's 0.5 s; after the
    // script the model answers the second ping.
    rig->device.script({{{0, first, false}, {500, second, false}}, reply::silence(), reply::bytes(third, 50)});

    const ConfigMap dump = client.get_all_config();
    QCOMPARE(dump.value("version"), QString("1.2.3"));
    QVERIFY(!dump.contains("mqtt_pass")); // cut short, so not trusted
    // The rig's callback is kept aside and put back after the version query, so later exchanges
    // are recorded in the same list.
    const ConfigManager::DebugCallback trace = client.debug_callback;
    if (detach_for_version)
        client.debug_callback = {};
    QCOMPARE(client.get_version(), QString());
    client.debug_callback = trace;
    // This ping gets the third piece of the dump as its answer and fails. The next one is answered
    // by the model, which shows that masking ended with the value and left "pong;" readable.
    QVERIFY(!client.ping());
    QVERIFY(client.ping());

    QStringList shown;
    for (const Trace &t : std::as_const(rig->traces))
        shown.append(t.direction + ' ' + t.text);
    QCOMPARE(shown, traced);
}

// The masking follows the text itself and is not limited to the trace. The rest arrives at 400 ms,
// after the dump's 0.3 s wait and about 100 ms into the save, so save_config() fails and its
// printed line has to hide the password's tail.
void TestConfigManager::lateDumpCutInPassword_shownAndSaveLineMaskBoth()
{
    // The dump is cut inside the password by its wait; its rest comes as the save's answer.
    ConfigManager &client = connected_client();
    const QByteArray head = "version=1.2.3;mqtt_user=op;mqtt_pass=UXg3IX";
    const QByteArray rest = "ZLIzJ6Vw==;config_end;\r\n";
    rig->device.script({{{0, head, false}, {400, rest, false}}, reply::silence()});
    ConsoleCapture capture;

    const ConfigMap dump = client.get_all_config();
    QCOMPARE(dump.value("mqtt_user"), QString("op"));
    QVERIFY(!client.save_config());

    QCOMPARE(capture.out, QStringList{"DEBUG save_config: response = '****;config_end;'"});
    // The texts returned stay as read; shown() masks what was read as the password, in each part.
    QCOMPARE(client.last_dump.text(), QString::fromLatin1(head));
    QCOMPARE(client.shown(client.last_dump), QString("version=1.2.3;mqtt_user=op;mqtt_pass=****"));
    QCOMPARE(client.shown(client.last_answer()), QString("****;config_end;"));
    // Joins the 6 characters of the password in the dump with the 10 in the save's answer. Slicing
    // and joining keep the knowledge of what was read as the password, so the whole 16 characters
    // show as a single "****".
    const DeviceText value = client.last_dump.mid(head.indexOf("UXg3")) + client.last_answer().left(10);
    QCOMPARE(value.text(), QString("UXg3IXZLIzJ6Vw=="));
    QCOMPARE(client.shown(value), QString("****"));
    QCOMPARE(client.shown(client.dump_value("mqtt_user")), QString("op"));
    QCOMPARE(rig->traces.last(), (Trace{"rx", "****;config_end;"}));
}

namespace {

// `piece` unasked every gap_ms, the first after one gap, for duration_ms: sent by the device's own
// line at those times (SimulatedDevice::inject), not by a thread of the test's that a loaded
// machine could hold up.
Reply chatter(const QByteArray &piece, int gap_ms, int duration_ms)
{
    Reply steps;
    // Each step's gap counts from the step before it, so every step carries the same gap_ms and
    // `at` only tracks the total. A gap of 30 over 1500 ms gives 50 pieces; 150 over 150 gives
    // just one.
    for (int at = gap_ms; at <= duration_ms; at += gap_ms)
        steps.append(ReplyStep{gap_ms, piece, false});
    return steps;
}

} // namespace

// drain_until_quiet() takes the quiet time first and the overall limit second. Each arrival starts
// the quiet time anew: with "ok;" at 150 ms and 0.3 s of quiet asked for, the drain ends near 450
// ms. It sends nothing and traces nothing, and the next ping gets its own answer.
void TestConfigManager::drain_dropsLeftoversUntilQuiet()
{
    ConfigManager &client = connected_client();
    // An interrupted run's leftovers: one waiting, one still on its way.
    rig->device.inject("running;");
    QTRY_VERIFY(rig->serial.bytes_waiting() > 0);
    QElapsedTimer clock;
    clock.start();
    rig->device.inject(chatter("ok;", 150, 150));
    client.drain_until_quiet(0.3, 2.0);
    // The 20 ms taken off allow for timer granularity. A drain that ignored the second arrival
    // would end near 300 ms and miss the limit of 430.
    QVERIFY2(clock.elapsed() >= 150 + 300 - 20, qPrintable(QString::number(clock.elapsed())));
    QVERIFY(rig->traces.isEmpty());
    QVERIFY(rig->device.requests().isEmpty());
    QCOMPARE(client._send_command("ping?"), QString("pong;"));
}

// A piece every 30 ms never leaves the 100 ms of quiet, so the overall limit of 0.5 s has to end
// the drain. The upper bound of 1400 ms lies below the 1500 ms of chatter, so merely outlasting
// the device would fail the test.
void TestConfigManager::drain_talkingDevice_endsAtMaxWait()
{
    ConfigManager &client = connected_client();
    QElapsedTimer clock;
    clock.start();
    rig->device.inject(chatter("x", 30, 1500));
    client.drain_until_quiet(0.1, 0.5);
    const qint64 elapsed = clock.elapsed();
    QVERIFY2(elapsed >= 490 && elapsed < 1400, qPrintable(QString::number(elapsed)));
}

// Dropped bytes still count for the masking. The drain discards the start of a password, "UXg3",
// and the next answer opens with its remainder, so "IXZL" must be hidden up to the ";" although
// the marker was never returned to a caller.
void TestConfigManager::drain_passwordCutAcrossTheDrop_staysMasked()
{
    ConfigManager &client = connected_client();
    rig->device.inject("mqtt_user=u;mqtt_pass=UXg3");
    QTRY_VERIFY(rig->serial.bytes_waiting() > 0);
    client.drain_until_quiet(0.1, 1.0);
    rig->device.script({reply::bytes("IXZL;config_end;\r\n")});
    QCOMPARE(client._send_command("ping?"), QString("IXZL;config_end;"));
    QCOMPARE(rig->traces, (QList<Trace>{{"tx", "#ping?;"}, {"rx", "****;config_end;"}}));
    QCOMPARE(client.shown(client.last_answer().left(4)), QString("****"));
    QCOMPARE(client.shown(client.last_answer().mid(4)), QString(";config_end;"));
}

// A cancelled call returns normally with whatever it had, without an error. For a diagnostic that
// is a pair, written here as "first | second": silence gives " | ", an acknowledgement alone
// "running; | ", and a later burst "busy;" lands in the second part.
void TestConfigManager::cancel_endsWaitUnanswered_data()
{
    // Each wait is far longer than the cancel's 0.3 s; the result is what came before it.
    QTest::addColumn<QString>("op");
    QTest::addColumn<Reply>("answer");
    QTest::addColumn<QString>("result");
    QTest::newRow("exchange") << "exchange" << reply::silence() << "";
    QTest::newRow("exchange, answer due after the cancel") << "exchange" << reply::bytes("ok;", 1500) << "";
    QTest::newRow("drain of a quiet line") << "drain" << reply::silence() << "";
    QTest::newRow("diagnostic acknowledgement") << "diag" << reply::silence() << " | ";
    QTest::newRow("diagnostic completion") << "diag" << reply::bytes("running;") << "running; | ";
    QTest::newRow("diagnostic completion, a burst before the cancel")
        << "diag" << reply::then(reply::bytes("running;"), reply::bytes("busy;"), 50) << "running; | busy;";
}

void TestConfigManager::cancel_endsWaitUnanswered()
{
    QFETCH(QString, op);
    QFETCH(Reply, answer);
    QFETCH(QString, result);
    static constexpr int CANCEL_AFTER_MS = 300;
    // Far below every wait here (10 s, 2 s, 20 s), and generous for a loaded machine.
    constexpr int ENDS_WITHIN_MS = 1000;

    ConfigManager &client = connected_client();
    rig->device.script({answer});
    // The callback holds the client by reference. The canceller is local to this function and so
    // is gone before cleanup() destroys the rig.
    DelayedCall canceller(CANCEL_AFTER_MS, [&client] { client.cancel(); });
    QString got;
    if (op == "exchange") {
        got = client._send_command("mode?", 10.0);
    } else if (op == "drain") {
        // A drain returns nothing, so `got` stays empty and the row checks only that the wait
        // ended early.
        client.drain_until_quiet(10.0, 20.0);
    } else {
        const auto [initial, final_answer] = client.run_diagnostic("walk", 20.0);
        got = initial + " | " + final_answer;
    }
    // From the cancel, whenever the canceller got to it: a loaded machine may wake it late.
    const qint64 since_cancel = canceller.ms_since_call();
    QVERIFY(canceller.wait(2000));

    QCOMPARE(got, result);
    QVERIFY(client.is_cancelled());
    QVERIFY2(since_cancel >= 0 && since_cancel < ENDS_WITHIN_MS, qPrintable(QString::number(since_cancel)));
}

// Cancelling lasts: from then on each call tried here fails at once with its usual empty or false
// result, writes no frame and adds no trace. There is no call in this test that lifts it.
void TestConfigManager::cancelled_writesNothingMore()
{
    ConfigManager &client = connected_client();
    QVERIFY(client.ping());
    // The dump's fixed wait ends unanswered too, though the device answers: the cancel comes from
    // the device's own thread as it takes the request, so it falls inside that wait however the
    // threads are scheduled.
    rig->device.set_hook([&client](const Request &request, int, const SimulatedDevice::ModelCall &model) {
        if (request.command == QLatin1String("config?"))
            client.cancel();
        // The hook passes the request on to the model, so the device does answer the dump. The
        // empty map below is therefore due to the cancel and not to a silent device.
        return model();
    });
    QVERIFY(client.get_all_config().isEmpty());
    QVERIFY(rig->device.wait_for_requests(2, 1000));
    // The count is taken after the cancelled dump, whose own request was still sent and may be
    // traced. The comparison at the end concerns the calls that follow.
    const auto traced = rig->traces.size();

    QVERIFY(!client.ping());
    QVERIFY(!client.set_ip("10.0.0.1"));
    QVERIFY(!client.save_config());
    QVERIFY(client.get_all_config().isEmpty());
    QCOMPARE(client.run_diagnostic("walk"), (std::pair<QString, QString>()));
    QCOMPARE(client.get_version(), QString());
    QThread::msleep(100);
    QCOMPARE(rig->device.commands(), (QStringList{"ping?", "config?"}));
    QCOMPARE(rig->traces.size(), traced);
}

// The serial port and the client each have their own sink, so both must be set to keep standard
// output free. Five lines are expected: one from the failed connect, one from ping, two from
// save_config and one from the refused address. Opening the link adds none.
void TestConfigManager::consoleSink_takesLinesOffStandardOutput()
{
    QStringList sunk;
    const ConsoleSink sink = [&sunk](const QString &line) { sunk.append(line); };
    rig->serial.console = sink;
    rig->config.console = sink;
    ConsoleCapture capture;

    QVERIFY(!rig->serial.connect("/nonexistent/ttyZELVO"));
    QVERIFY(!rig->config.ping());
    QVERIFY(!rig->config.save_config());
    QVERIFY(rig->open());
    QVERIFY(!rig->config.set_ip("1.2.3.4;reboot"));

    QCOMPARE(sunk.size(), 5);
    // Only the prefix is compared, as the remainder describes why the port could not be opened.
    QVERIFY2(sunk.at(0).startsWith("Connection error: "), qPrintable(sunk.at(0)));
    QCOMPARE(sunk.mid(1), (QStringList{"Error: Not connected", "Error: Not connected",
                                       "DEBUG save_config: response = ''", "Error: invalid character in ip value"}));
    QVERIFY(capture.out.isEmpty());
}

// The map holds what the device reports at that moment, shown by changing the mode to MQTT first.
// The closing "config_end" marks the end of the dump and is not a key. A masked password keeps its
// key with an empty value, so a caller can tell "set but hidden" from "not reported".
void TestConfigManager::dump_fromDevice()
{
    ConfigManager &client = connected_client();
    rig->device.set_config("mode", "MQTT");
    const ConfigMap dump = client.get_all_config();
    QCOMPARE(rig->device.requests().first().raw, QByteArray("#config?;\n"));
    QCOMPARE(dump.value("version"), QString("1.2.3"));
    QCOMPARE(dump.value("device"), QString("StationZelvo"));
    QCOMPARE(dump.value("mode"), QString("MQTT"));
    QCOMPARE(dump.value("broker"), QString("192.168.1.50:1883"));
    QVERIFY(dump.contains("mqtt_pass"));
    QCOMPARE(dump.value("mqtt_pass"), QString()); // the device masks it as "****"
    QVERIFY(!dump.contains("config_end"));
    QCOMPARE(rig->traces.size(), 2);
    QCOMPARE(rig->traces.first(), (Trace{"tx", "#config?;"}));
    QCOMPARE(rig->traces.last().direction, QString("rx"));
    QVERIFY(rig->traces.last().text.endsWith("config_end;")); // stripped of the line end
}

// A dump without an answer waits out its time, gives an empty map and prints nothing. The lower
// limit of 250 ms leaves some tolerance below the 0.3 s wait.
void TestConfigManager::dump_silentDeviceGivesEmptyMap()
{
    ConfigManager &client = connected_client();
    rig->device.script({reply::silence()});
    ConsoleCapture capture;
    QElapsedTimer timer;
    timer.start();
    QVERIFY(client.get_all_config().isEmpty());
    QVERIFY(timer.elapsed() >= 250);
    QVERIFY(capture.out.isEmpty());
    QCOMPARE(rig->traces, (QList<Trace>{{"tx", "#config?;"}}));
}

// The dump returns the settings that arrived within its wait, with no sign that "config_end" was
// missing. A caller that needs to know must check for the keys it expects. The rest, 600 ms later,
// stays on the line.
void TestConfigManager::dump_cutAfterWaitRestGoesToNext()
{
    ConfigManager &client = connected_client();
    const Reply cut{{0, "version=1.2.3;mode=MQTT;", false}, {600, "ip=1.2.3.4;config_end;\r\n", false}};
    rig->device.script({cut, reply::silence()});
    QCOMPARE(client.get_all_config(), (ConfigMap{{"version", "1.2.3"}, {"mode", "MQTT"}}));
    // All 24 remaining bytes must be there before the version query starts; otherwise it might
    // read just a part and the trace compared below would be shorter.
    QTRY_VERIFY(rig->serial.bytes_waiting() >= qsizetype(sizeof "ip=1.2.3.4;config_end;\r\n" - 1));
    // The rest of the dump is the next query's answer, so the query finds no "version=".
    QCOMPARE(client.get_version(), QString());
    QCOMPARE(rig->traces.last(), (Trace{"rx", "ip=1.2.3.4;config_end;"}));
}

void TestConfigManager::hangUp_reachesCaller_data()
{
    QTest::addColumn<QString>("op");
    for (const char *op : {"_send_command", "get_all_config", "ping", "set_ip"})
        QTest::newRow(op) << QString(op);
}

// A line that hangs up during an exchange surfaces as a SerialError from the call, not as the ""
// or false of an unanswered one. Callers must be ready to catch it, also around ping() and the
// setters.
void TestConfigManager::hangUp_reachesCaller()
{
    QFETCH(QString, op);
    ConfigManager &client = connected_client();
    rig->device.script({reply::hang_up(50)});
    QVERIFY_THROWS_EXCEPTION(SerialError, call(client, op, "1.2.3.4"));
    // The exception doesn't close the port: it still reports itself connected, so disconnecting is
    // left to the caller.
    QVERIFY(rig->serial.is_connected());
}

// Supplies main() with a core application and no GUI, so the tests run without a display. As the
// class with Q_OBJECT is defined in a source file, its generated moc code has to be included after
// it.
QTEST_GUILESS_MAIN(TestConfigManager)
#include "test_config_manager.moc"
