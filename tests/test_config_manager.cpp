/*
 * Checks ConfigManager from two sides: its static text rules are called directly with tables of
 * input and expected output, and its commands run through a SerialManager connected to a
 * SimulatedDevice. Qt Test runs each slot once per row of its _data partner, with init() and
 * cleanup() around every row, so rows share no device, link or client. A device test usually
 * scripts the next answers and runs an operation on the client from connected_client(). It then
 * compares the returned value, the raw requests the device recorded, the traces from the callback
 * and the captured console lines. Several tests depend on the order of scripting, sending and
 * sleeping, because unread bytes stay in the link for the next exchange.
 */
#include <QElapsedTimer>
#include <QThread>
#include <QtTest>

#include <memory>

#include "config_manager.h"
#include "console_capture.h"
#include "serial_manager.h"
#include "simulated_device.h"

namespace {

// One call of the client's debug callback; the tests see "tx" for a sent frame and "rx" for an
// answer.
struct Trace
{
    QString direction;
    QString text;
    // QCOMPARE needs this both for a single Trace and for a whole QList<Trace>.
    bool operator==(const Trace &other) const { return direction == other.direction && text == other.text; }
};

// Calls one operation by name and shows its result as text: queries as they are, booleans
// as "true"/"false", the dump as its number of keys.
QString call(ConfigManager &config, const QString &op, const QString &arg = {})
{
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
    // Only the exact text "true" switches DHCP on; any other argument, such as the "x" of the
    // not-connected rows, means off.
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
    // Only the size is reported, so a dump that failed and one that is empty both show as "0".
    if (op == "get_all_config")
        return QString::number(config.get_all_config().size());
    if (op == "_send_command")
        return config._send_command(arg);
    // Aborts the whole program, so a misspelled operation in a table cannot pass as an empty
    // result.
    qFatal("unknown operation %s", qPrintable(op));
    return {};
}

} // namespace

// Lets a Reply be a test column; addColumn<Reply>() and QFETCH need the type known to the
// meta-type system.
Q_DECLARE_METATYPE(Reply)

class TestConfigManager : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    // Pure rules.
    void mask_data();
    void mask();
    void queryValue_data();
    void queryValue();
    void parseConfig_data();
    void parseConfig();
    void decodeBase64Lenient_data();
    void decodeBase64Lenient();
    void decodePassword_data();
    void decodePassword();

    // Through the device.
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
    void zeroTimeout_writesAndTracesWithoutReading();
    void password_maskedInTraceOnly();
    void dump_fromDevice();
    void dump_silentDeviceGivesEmptyMap();
    void dump_cutAfterWaitRestGoesToNext();
    void hangUp_reachesCaller_data();
    void hangUp_reachesCaller();

private:
    // Opens the port on the current device and returns the client; init() must have run first.
    ConfigManager &connected_client();

    // The three objects build on each other in this order: the link opens the device's port, and
    // the client works through the link.
    std::unique_ptr<SimulatedDevice> device;
    std::unique_ptr<SerialManager> link;
    std::unique_ptr<ConfigManager> config;
    // Filled by the callback set in init(), in the order of the calls.
    QList<Trace> traces;
};

// If the device does not start, QVERIFY leaves init() at once and Qt Test skips the test body, so
// the null link and config are not used.
void TestConfigManager::init()
{
    device = std::make_unique<SimulatedDevice>();
    QVERIFY(device->start());
    link = std::make_unique<SerialManager>();
    // The client is tied to this link object while it is still closed. Tests open and close the
    // port later through link, and the client sees the change.
    config = std::make_unique<ConfigManager>(*link, [this](const QString &direction, const QString &text) {
        traces.append({direction, text});
    });
    // The list belongs to the test object, which lives through all rows, so it has to be emptied
    // for each one.
    traces.clear();
}

// Tears down in reverse order of creation: the client refers to the link, and the link may still
// have the device's port open. Resetting a null pointer does nothing, so this also works after a
// failed init().
void TestConfigManager::cleanup()
{
    config.reset();
    link.reset();
    device.reset();
}

ConfigManager &TestConfigManager::connected_client()
{
    // QVERIFY would not compile here, since it leaves with a plain return while this function must
    // return a reference; qFatal stops the run instead.
    if (!link->connect(device->port_path()))
        qFatal("cannot open the simulated device");
    return *config;
}

// The value from "mqtt_pass=" up to the next semicolon, or to the end of the text, becomes four
// asterisks whatever its length, so the mask does not show how long the password is.
void TestConfigManager::mask_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("masked");
    QTest::newRow("no password") << "#ip=1.2.3.4;"
                                 << "#ip=1.2.3.4;";
    QTest::newRow("sent frame") << "#mqtt_pass=c2VjcmV0;"
                                << "#mqtt_pass=****;";
    QTest::newRow("inside dump") << "a=1;mqtt_pass=c2VjcmV0;b=2"
                                 << "a=1;mqtt_pass=****;b=2";
    QTest::newRow("no closing semicolon") << "mqtt_pass=abc"
                                          << "mqtt_pass=****";
    // An empty value gets the same mask, so a trace does not tell whether a password is set.
    QTest::newRow("empty value masked too") << "mqtt_pass=;x=1"
                                            << "mqtt_pass=****;x=1";
    QTest::newRow("every occurrence") << "mqtt_pass=a;mqtt_pass=bb;"
                                      << "mqtt_pass=****;mqtt_pass=****;";
    // The value runs to the first semicolon and so takes in the second marker: "mqtt_pass=x" is
    // replaced as a whole and gives one mask, not two.
    QTest::newRow("value holding the marker") << "mqtt_pass=mqtt_pass=x;y"
                                              << "mqtt_pass=****;y";
}

void TestConfigManager::mask()
{
    QFETCH(QString, text);
    QFETCH(QString, masked);
    QCOMPARE(ConfigManager::_mask(text), masked);
}

// The answer must begin with the key and "="; the rest is the value, less one closing semicolon.
// An empty result can therefore mean an empty value, a wrong answer or no answer.
void TestConfigManager::queryValue_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QString>("value");
    QTest::newRow("closed answer") << "version"
                                   << "version=1.2.3;"
                                   << "1.2.3";
    // Cutting the last character without looking at it would give "1.2." here.
    QTest::newRow("unclosed answer keeps its last character") << "version"
                                                              << "version=1.2.3"
                                                              << "1.2.3";
    QTest::newRow("prefix only") << "version"
                                 << "version=;"
                                 << "";
    QTest::newRow("other key") << "version"
                               << "verzion=1;"
                               << "";
    QTest::newRow("key without =") << "mode"
                                   << "mode;"
                                   << "";
    QTest::newRow("error answer") << "mode"
                                  << "error;"
                                  << "";
    QTest::newRow("empty answer") << "device"
                                  << ""
                                  << "";
    // Cutting at the first semicolon would give "Station"; only the closing one is dropped.
    QTest::newRow("only the last ; goes") << "device"
                                          << "device=Station;Zelvo;"
                                          << "Station;Zelvo";
}

void TestConfigManager::queryValue()
{
    QFETCH(QString, key);
    QFETCH(QString, answer);
    QFETCH(QString, value);
    QCOMPARE(ConfigManager::_query_value(key, answer), value);
}

// The dump is split at semicolons and each item at its first "="; reading ends at the item
// "config_end". Only the value of mqtt_pass is changed on the way, by password decoding.
void TestConfigManager::parseConfig_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<ConfigMap>("expected");
    QTest::newRow("empty") << "" << ConfigMap{};
    // The ip item comes after the end mark and must not appear in the map.
    QTest::newRow("config_end stops") << "mode=MQTT;config_end;ip=1.2.3.4;" << ConfigMap{{"mode", "MQTT"}};
    QTest::newRow("no config_end parsed to the end")
        << "mode=MQTT;ip=1.2.3.4" << ConfigMap{{"mode", "MQTT"}, {"ip", "1.2.3.4"}};
    QTest::newRow("later duplicate wins") << "ip=1;ip=2;config_end;" << ConfigMap{{"ip", "2"}};
    QTest::newRow("value keeps further =") << "broker=a=b=c;" << ConfigMap{{"broker", "a=b=c"}};
    // Blanks and line feeds stay part of keys and values, so " ip" and "\nport" are keys of their
    // own and a lookup of "ip" or "port" would miss them.
    QTest::newRow("untrimmed items kept as they are")
        << "mode=MQTT; ip=1.2.3.4 ;\nport=1;" << ConfigMap{{"mode", "MQTT"}, {" ip", "1.2.3.4 "}, {"\nport", "1"}};
    // Neither "junk" nor the empty item between the two semicolons has a "=", so both are passed
    // over without ending the parse.
    QTest::newRow("items without = skipped") << "junk;;mode=MOAS;config_end" << ConfigMap{{"mode", "MOAS"}};
    QTest::newRow("empty value and unknown key kept")
        << "gateway=;colour=blue;" << ConfigMap{{"gateway", ""}, {"colour", "blue"}};
    // Asterisks are outside the Base64 alphabet and are skipped, which leaves nothing to decode:
    // the device's mask turns into an empty password, not into the text "****".
    QTest::newRow("masked password empties") << "mqtt_pass=****;" << ConfigMap{{"mqtt_pass", ""}};
    QTest::newRow("empty password stays empty") << "mqtt_pass=;" << ConfigMap{{"mqtt_pass", ""}};
    QTest::newRow("Base64 password decoded") << "mqtt_pass=c2VjcmV0;" << ConfigMap{{"mqtt_pass", "secret"}};
    // Three data characters are an incomplete Base64 group, so the text is kept as it came.
    QTest::newRow("undecodable password raw") << "mqtt_pass=abc;" << ConfigMap{{"mqtt_pass", "abc"}};
    QTest::newRow("only mqtt_pass is decoded") << "mqtt_user=c2VjcmV0;" << ConfigMap{{"mqtt_user", "c2VjcmV0"}};
}

void TestConfigManager::parseConfig()
{
    QFETCH(QString, text);
    QFETCH(ConfigMap, expected);
    QCOMPARE(ConfigManager::_parse_config(text), expected);
}

// Characters outside the alphabet are skipped, complete padding ends the decoding, and an
// incomplete group fails. The decodable column keeps failure (no value) apart from success with
// zero bytes.
void TestConfigManager::decodeBase64Lenient_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<bool>("decodable");
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("plain group") << "c2VjcmV0" << true << QByteArray("secret");
    QTest::newRow("nothing in the alphabet") << "****" << true << QByteArray();
    // "/" is 63 and "w" is 48, which gives the single byte 0xff. Whether the bytes are valid text
    // is not this function's concern; _decode_password decides that.
    QTest::newRow("not UTF-8 yet decodable") << "/w==" << true << QByteArray("\xff");
    QTest::newRow("three data characters") << "abc" << false << QByteArray();
    // The padding completes the group "YQ==", so the "Y" behind it is not counted as the start of
    // a new, incomplete one.
    QTest::newRow("one data character over") << "YQ==Y" << true << QByteArray("a");
    // One character carries only 6 bits, too few for a byte.
    QTest::newRow("lone data character") << "Y" << false << QByteArray();
    // Unlike the ASCII "Y" two rows up, a non-ASCII character makes the value undecodable even
    // behind the padding.
    QTest::newRow("non-ASCII after padding") << "YQ==\u00e9" << false << QByteArray();
}

void TestConfigManager::decodeBase64Lenient()
{
    QFETCH(QString, value);
    QFETCH(bool, decodable);
    QFETCH(QByteArray, bytes);
    const std::optional<QByteArray> decoded = ConfigManager::_decode_base64_lenient(value);
    QCOMPARE(decoded.has_value(), decodable);
    // Reading an empty optional is undefined behaviour, so the bytes are compared only where a
    // value is expected.
    if (decodable)
        QCOMPARE(*decoded, bytes);
}

// Builds on the lenient decoding: if it fails, or its bytes are not valid UTF-8, the text is
// returned unchanged. A password that was sent unencoded is therefore kept where it does not
// happen to decode.
void TestConfigManager::decodePassword_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("password");
    QTest::newRow("whole groups") << "c2VjcmV0"
                                  << "secret";
    QTest::newRow("two pads") << "c2VjcmV0YQ=="
                              << "secreta";
    QTest::newRow("one pad") << "Zm9vYmE="
                             << "fooba";
    QTest::newRow("multi-byte UTF-8") << "cMOkc3N3w7ZyZA=="
                                      << "p\u00e4ssw\u00f6rd";
    QTest::newRow("mask of asterisks") << "****"
                                       << "";
    QTest::newRow("three data characters raw") << "abc"
                                               << "abc";
    // The same two data characters as in the next row, but without padding the group stays
    // incomplete.
    QTest::newRow("unpadded pair raw") << "YQ"
                                       << "YQ";
    QTest::newRow("padded pair") << "YQ=="
                                 << "a";
    // A group with two data characters needs two pads; a single one does not complete it, and "YQ"
    // is left over.
    QTest::newRow("half padding skipped, leftover raw") << "YQ="
                                                        << "YQ=";
    QTest::newRow("leading = skipped") << "=YQ=="
                                       << "a";
    QTest::newRow("spaces skipped") << "Y Q = ="
                                    << "a";
    // "Zm9v" alone would decode to "foo", but nothing after the completed padding is read.
    QTest::newRow("ends at padding") << "YQ==Zm9v"
                                     << "a";
    QTest::newRow("non-ASCII raw") << "YQ==\u00e9"
                                   << "YQ==\u00e9";
    QTest::newRow("bytes not UTF-8 raw") << "/w=="
                                         << "/w==";
    // Decodes to the bytes ED A0 80, the encoded form of the surrogate U+D800, which UTF-8 does
    // not allow; the check must therefore be stricter than the bit pattern of a three-byte
    // sequence.
    QTest::newRow("encoded surrogate raw") << "7aCA"
                                           << "7aCA";
}

void TestConfigManager::decodePassword()
{
    QFETCH(QString, value);
    QFETCH(QString, password);
    QCOMPARE(ConfigManager::_decode_password(value), password);
}

// The failure shows in the form of each operation's result: an empty string, "false", or a dump
// with no keys.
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
    // Two lines appear because the exchange reports the missing connection first and save_config
    // then prints its response line, empty here.
    QTest::newRow("save_config") << "save_config"
                                 << "false" << QStringList{"Error: Not connected", "DEBUG save_config: response = ''"};
    // The dump gives up without an error line, unlike the other operations.
    QTest::newRow("get_all_config silent") << "get_all_config"
                                           << "0" << QStringList{};
}

void TestConfigManager::notConnected_failsWithoutSendingOrTracing()
{
    QFETCH(QString, op);
    QFETCH(QString, result);
    QFETCH(QStringList, lines);

    // Connected once and closed again: the client must not touch the released port.
    QVERIFY(link->connect(device->port_path()));
    link->disconnect();
    // Started after connecting and disconnecting, so only what the operation prints is compared.
    ConsoleCapture capture;
    QCOMPARE(call(*config, op, "x"), result);
    QCOMPARE(capture.out, lines);
    QVERIFY(traces.isEmpty());
    // Gives bytes that were sent by mistake time to arrive; without the pause an empty request
    // list could just mean that it was read too early.
    QThread::msleep(50);
    QVERIFY(device->requests().isEmpty());
}

// A setter's frame is "#", the key, "=", the value, ";" and a line feed. The whole byte string is
// compared, so any trimming, reformatting or extra byte fails the row.
void TestConfigManager::setter_sendsExactWireText_data()
{
    QTest::addColumn<QString>("op");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QByteArray>("wire");
    QTest::newRow("mode") << "set_mode"
                          << "MQTT" << QByteArray("#mode=MQTT;\n");
    QTest::newRow("ip") << "set_ip"
                        << "10.0.0.7" << QByteArray("#ip=10.0.0.7;\n");
    // An empty value is sent like any other and not refused.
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
    // The port travels as text; a conversion to a number would lose the zeros and send "80".
    QTest::newRow("port as text") << "set_port"
                                  << "0080" << QByteArray("#port=0080;\n");
    QTest::newRow("broker") << "set_broker"
                            << "10.0.0.2:1883" << QByteArray("#broker=10.0.0.2:1883;\n");
    QTest::newRow("client id untrimmed") << "set_mqtt_client"
                                         << " box 1 " << QByteArray("#mqtt_client= box 1 ;\n");
    // The escape \xbc ends at "r" because that is no hex digit; a following digit or a letter from
    // a to f would be read as part of it.
    QTest::newRow("user UTF-8") << "set_mqtt_user"
                                << "j\u00fcrg" << QByteArray("#mqtt_user=j\xc3\xbcrg;\n");
    QTest::newRow("password Base64") << "set_mqtt_pass"
                                     << "secret" << QByteArray("#mqtt_pass=c2VjcmV0;\n");
    QTest::newRow("password UTF-8 Base64") << "set_mqtt_pass"
                                           << "p\u00e4ssw\u00f6rd" << QByteArray("#mqtt_pass=cMOkc3N3w7ZyZA==;\n");
    // A plain value with a semicolon is refused, but the password is encoded first: "a;b" becomes
    // "YTti", which holds no frame character.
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
    // The success answer is scripted, so the result does not depend on how the simulated device
    // judges the value.
    device->script({reply::bytes("ok;\r\n")});
    QCOMPARE(call(connected_client(), op, value), QString("true"));
    // Checked before first(), which must not be called on an empty list.
    QCOMPARE(device->requests().size(), 1);
    QCOMPARE(device->requests().first().raw, wire);
}

// Success takes the exact answer to the given command after white space is stripped and invalid
// UTF-8 dropped; neither a prefix nor another command's success word will do.
void TestConfigManager::answer_decidesResult_data()
{
    QTest::addColumn<QString>("op");
    // Says whether to script at all; in the rows without a script the Reply is only a filler for
    // its column.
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
    scripted("query, silence", "get_version", reply::silence(), "");
    model("setter ok", "set_mode", "true");
    scripted("setter refused by device", "set_mode", reply::bytes("error;\r\n"), "false");
    scripted("setter ok without ;", "set_ip", reply::bytes("ok\r\n"), "false");
    // The answer begins with "ok;" but is compared whole, so the extra text makes it a failure.
    scripted("setter ok; with more text", "set_ip", reply::bytes("ok;xyz\r\n"), "false");
    // 0xff can never occur in UTF-8 and E2 82 is a three-byte sequence cut short; with both
    // dropped, "ok;" is left.
    scripted("setter, invalid UTF-8 dropped", "set_ip", reply::bytes("o\xffk;\xe2\x82\r\n"), "true");
    scripted("setter, silence", "set_ip", reply::silence(), "false");
    model("ping ok", "ping", "true");
    scripted("ping other", "ping", reply::bytes("ok;\r\n"), "false");
    scripted("ping silence", "ping", reply::silence(), "false");
    model("save ok", "save_config", "true");
    scripted("save refused", "save_config", reply::bytes("error;\r\n"), "false");
    model("reset ok", "reset_config", "true");
    // "ok;" satisfies a setter but not a reset, which expects a confirmation of its own.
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
        device->script({answer});
    // Operations without an argument ignore "MQTT". In the set_ip rows it is the address, and one
    // of them expects "true", so the client does not check the form of an address.
    QCOMPARE(call(connected_client(), op, "MQTT"), result);
}

void TestConfigManager::saveConfig_alwaysPrintsResponse_data()
{
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<bool>("saved");
    QTest::addColumn<QString>("line");
    QTest::newRow("saved") << QByteArray("saved;\r\n") << true << "DEBUG save_config: response = 'saved;'";
    QTest::newRow("refused") << QByteArray("error;\r\n") << false << "DEBUG save_config: response = 'error;'";
    // A blank line strips to an empty response, yet the debug line is still printed.
    QTest::newRow("blank") << QByteArray("\r\n") << false << "DEBUG save_config: response = ''";
}

void TestConfigManager::saveConfig_alwaysPrintsResponse()
{
    QFETCH(QByteArray, answer);
    QFETCH(bool, saved);
    QFETCH(QString, line);
    device->script({reply::bytes(answer)});
    ConfigManager &client = connected_client();
    ConsoleCapture capture;
    QCOMPARE(client.save_config(), saved);
    QCOMPARE(capture.out, QStringList{line});
}

// A semicolon or line break inside a value would end the frame early, and the device would see the
// rest as further input. set_mqtt_pass is not in this table, since its encoding removes such
// characters.
void TestConfigManager::unframeableValue_isRefusedUnsent_data()
{
    QTest::addColumn<QString>("op");
    QTest::addColumn<QString>("value");
    // The error line names the key used on the wire, not the operation: "mqtt_client" for
    // set_mqtt_client.
    QTest::addColumn<QString>("key");
    QTest::newRow("; in ip") << "set_ip"
                             << "1.2.3.4;reboot"
                             << "ip";
    QTest::newRow("CR in client id") << "set_mqtt_client"
                                     << "a\rb"
                                     << "mqtt_client";
    // Sent as it is, this value would start a second line with "#reset", which looks like a frame
    // of its own.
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
    QCOMPARE(capture.out, QStringList{"Error: invalid character in " + key + " value"});
    // The value is refused before the frame is traced, so a "tx" entry stands for a command that
    // got past this check.
    QVERIFY(traces.isEmpty());
    QThread::msleep(50);
    QVERIFY(device->requests().isEmpty());
    // The link is still fine for the next command.
    QVERIFY(client.ping());
}

void TestConfigManager::exchange_tracesFrameAndStrippedAnswer()
{
    ConfigManager &client = connected_client();
    // White space in front of the answer is stripped as well as the line end; the closing
    // semicolon stays.
    device->script({reply::bytes(" \r\nversion=9.9;\r\n")});
    QCOMPARE(client._send_command("version?"), QString("version=9.9;"));
    QCOMPARE(device->requests().first().raw, QByteArray("#version?;\n"));
    // The trace shows the frame without the line feed that the device received.
    QCOMPARE(traces, (QList<Trace>{{"tx", "#version?;"}, {"rx", "version=9.9;"}}));

    // Without a callback the exchange behaves the same and traces nothing.
    client.debug_callback = {};
    // The single scripted reply is used up, so the device answers from its own state again:
    // "1.2.3", not "9.9".
    QCOMPARE(client.get_version(), QString("1.2.3"));
    QCOMPARE(traces.size(), 2);
}

// The link is not emptied before a command is sent. The answer comes at 700 ms, after the first
// exchange gave up at about 500 ms, and waits in the link until the second exchange takes it for
// its own.
void TestConfigManager::lateAnswer_isTakenByNextExchange()
{
    ConfigManager &client = connected_client();
    // Answered after the 0.5 s time-out; the next command gets nothing of its own.
    device->script({reply::bytes("version=1.2.3;\r\n", 700), reply::silence()});
    QElapsedTimer timer;
    timer.start();
    QCOMPARE(client.get_version(), QString());
    // The limit lies a little under the 500 ms time-out to allow for timer tolerance.
    QVERIFY(timer.elapsed() >= 450);
    QCOMPARE(traces.size(), 1); // a time-out is not traced
    QThread::msleep(400);
    // At about 900 ms the late bytes are already there, so they are returned at once as the answer
    // to "ping?".
    QCOMPARE(client._send_command("ping?"), QString("version=1.2.3;"));
    // The second command was answered with silence, so nothing is left over and commands and
    // answers match again.
    QCOMPARE(client.ping(), true);
}

// An exchange ends with the first burst, even if no semicolon has come. The 16 bytes are split
// into two pieces of 8, "version=" and "1.2.3;\r\n", sent 150 ms apart.
void TestConfigManager::twoBursts_firstOnlyRestGoesToNext()
{
    ConfigManager &client = connected_client();
    device->script({reply::bursts("version=1.2.3;\r\n", 2, 150), reply::silence()});
    QCOMPARE(client._send_command("version?"), QString("version="));
    QThread::msleep(300);
    // The 300 ms pause outlasts the gap, so the second piece is waiting and becomes the answer to
    // an unrelated command.
    QCOMPARE(client._send_command("mode?"), QString("1.2.3;"));
}

void TestConfigManager::whitespaceBurst_givesEmptyTracedAnswer()
{
    ConfigManager &client = connected_client();
    device->script({reply::bytes("\r\n")});
    QElapsedTimer timer;
    timer.start();
    QCOMPARE(client._send_command("ping?"), QString());
    // Ended by the burst, not by the time-out.
    QVERIFY(timer.elapsed() < 400);
    // A burst of mere white space still counts as an answer and is traced as an empty "rx"; a
    // time-out leaves no "rx" entry, though both return an empty string.
    QCOMPARE(traces, (QList<Trace>{{"tx", "#ping?;"}, {"rx", ""}}));
}

void TestConfigManager::zeroTimeout_writesAndTracesWithoutReading()
{
    ConfigManager &client = connected_client();
    QCOMPARE(client._send_command("ping?", 0), QString());
    QCOMPARE(traces, (QList<Trace>{{"tx", "#ping?;"}}));
    // The call returned without waiting, so the request may still be on its way when this line is
    // reached.
    QVERIFY(device->wait_for_requests(1, 1000));
    QCOMPARE(device->commands(), QStringList{"ping?"});
    // The unread answer waits for the next exchange.
    QThread::msleep(100);
    // Scripted only now, so that "ping?" got the device's normal "pong;" and the silence applies
    // to "mode?".
    device->script({reply::silence()});
    QCOMPARE(client._send_command("mode?"), QString("pong;"));
}

void TestConfigManager::password_maskedInTraceOnly()
{
    ConfigManager &client = connected_client();
    QVERIFY(client.set_mqtt_pass("secret"));
    QCOMPARE(device->requests().last().raw, QByteArray("#mqtt_pass=c2VjcmV0;\n"));
    QCOMPARE(device->config("mqtt_pass"), QString("secret"));
    QCOMPARE(traces.first(), (Trace{"tx", "#mqtt_pass=****;"}));

    // Emptied before each part, so that last() and the size below refer to one exchange only.
    traces.clear();
    device->script({reply::bytes("mqtt_pass=c2VjcmV0;\r\n")});
    // The caller gets the unmasked answer; masking touches only the text handed to the callback.
    QCOMPARE(client._send_command("mqtt_pass?"), QString("mqtt_pass=c2VjcmV0;"));
    QCOMPARE(traces.last(), (Trace{"rx", "mqtt_pass=****;"}));

    traces.clear();
    // The device now puts the real Base64 text into its dump, so masking the trace is up to the
    // client.
    device->set_dump_password_masked(false);
    const ConfigMap dump = client.get_all_config();
    QCOMPARE(dump.value("mqtt_pass"), QString("secret"));
    QCOMPARE(traces.size(), 2);
    QVERIFY(traces.last().text.contains("mqtt_pass=****;"));
    QVERIFY(!traces.last().text.contains("c2VjcmV0"));
}

void TestConfigManager::dump_fromDevice()
{
    ConfigManager &client = connected_client();
    device->set_config("mode", "MQTT");
    const ConfigMap dump = client.get_all_config();
    QCOMPARE(device->requests().first().raw, QByteArray("#config?;\n"));
    QCOMPARE(dump.value("version"), QString("1.2.3"));
    QCOMPARE(dump.value("device"), QString("StationZelvo"));
    QCOMPARE(dump.value("mode"), QString("MQTT"));
    QCOMPARE(dump.value("broker"), QString("192.168.1.50:1883"));
    // value() also gives an empty string for a missing key, so the key's presence is checked
    // separately.
    QVERIFY(dump.contains("mqtt_pass"));
    QCOMPARE(dump.value("mqtt_pass"), QString()); // the device masks it as "****"
    QVERIFY(!dump.contains("config_end"));
    QCOMPARE(traces.size(), 2);
    QCOMPARE(traces.first(), (Trace{"tx", "#config?;"}));
    QCOMPARE(traces.last().direction, QString("rx"));
    QVERIFY(traces.last().text.endsWith("config_end;")); // stripped of the line end
}

void TestConfigManager::dump_silentDeviceGivesEmptyMap()
{
    ConfigManager &client = connected_client();
    device->script({reply::silence()});
    ConsoleCapture capture;
    QElapsedTimer timer;
    timer.start();
    QVERIFY(client.get_all_config().isEmpty());
    // With no answer the call still waits at least this long before it returns.
    QVERIFY(timer.elapsed() >= 250);
    QVERIFY(capture.out.isEmpty());
    QCOMPARE(traces, (QList<Trace>{{"tx", "#config?;"}}));
}

// The dump takes what has arrived when its wait is over and does not insist on "config_end", so a
// slow device gives a shorter map with no sign of the cut.
void TestConfigManager::dump_cutAfterWaitRestGoesToNext()
{
    ConfigManager &client = connected_client();
    // The second part comes 600 ms after the first, too late for the dump's wait.
    const Reply cut{{0, "version=1.2.3;mode=MQTT;", false}, {600, "ip=1.2.3.4;config_end;\r\n", false}};
    device->script({cut, reply::silence()});
    QCOMPARE(client.get_all_config(), (ConfigMap{{"version", "1.2.3"}, {"mode", "MQTT"}}));
    // Together with the wait already spent in the dump, this passes the 600 ms, so the rest is in
    // the link before the next query.
    QThread::msleep(500);
    // The rest of the dump is the next query's answer, so the query finds no "version=".
    QCOMPARE(client.get_version(), QString());
    QCOMPARE(traces.last(), (Trace{"rx", "ip=1.2.3.4;config_end;"}));
}

// A broken link must surface as SerialError from all kinds of calls, not as the empty string,
// "false" or empty map that a silent device gives.
void TestConfigManager::hangUp_reachesCaller_data()
{
    QTest::addColumn<QString>("op");
    for (const char *op : {"_send_command", "get_all_config", "ping", "set_ip"})
        QTest::newRow(op) << QString(op);
}

void TestConfigManager::hangUp_reachesCaller()
{
    QFETCH(QString, op);
    ConfigManager &client = connected_client();
    device->script({reply::hang_up(50)});
    QVERIFY_THROWS_EXCEPTION(SerialError, call(client, op, "1.2.3.4"));
    // The client passes the exception on without closing the link; disconnecting is left to the
    // caller.
    QVERIFY(link->is_connected());
}

// Creates a QCoreApplication, so these tests run without a display.
QTEST_GUILESS_MAIN(TestConfigManager)
#include "test_config_manager.moc"
