// The simulated device is what every protocol test talks to, so its own faults would show up as
// false passes or failures elsewhere. These checks use the pty directly, without the core.
#include <QtTest>

#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

#include "device_model.h"
#include "line_buffer.h"
#include "pty_transport.h"
#include "simulated_device.h"

namespace {

// An upper bound, not a fixed delay: the waits that use it end as soon as the answer is there.
constexpr int ANSWER_WAIT_MS = 1000;

// The host side of the line, opened the way a serial port would be: raw, no echo.
class RawHost
{
public:
    // O_NONBLOCK makes a write to a full line return at once instead of hanging the test, and
    // O_NOCTTY keeps the pty from becoming the controlling terminal. A failed open is not reported
    // here: fd stays negative and the caller has to look at it.
    explicit RawHost(const QString &path) : fd(::open(path.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK))
    {
        if (fd < 0)
            return;
        // The current settings are read first so that only the raw-mode bits change. Without raw
        // mode the terminal would echo input and rewrite line ends, which breaks binary frames.
        termios tio{};
        ::tcgetattr(fd, &tio);
        ::cfmakeraw(&tio);
        ::tcsetattr(fd, TCSANOW, &tio);
    }
    // The object owns the descriptor. A copy would close the same number a second time, so hand it
    // on by reference.
    ~RawHost()
    {
        if (fd >= 0)
            ::close(fd);
    }
    void send(const QByteArray &data) const
    {
        // The data must fit into the line in a single write; larger input needs its own loop, as
        // in the pipelined test. A failed check here returns from send only, so the test is marked
        // failed but runs on to its next line.
        QCOMPARE_GE(::write(fd, data.constData(), size_t(data.size())), data.size());
    }

    // Everything that arrives until the line has been quiet for quiet_ms (or until `want` bytes).
    QByteArray receive(int want = -1, int quiet_ms = 60, int limit_ms = ANSWER_WAIT_MS) const
    {
        QByteArray got;
        QElapsedTimer clock;
        clock.start();
        // `want` is a point to stop at, not a cap: a read takes what is there, so more than `want`
        // bytes can come back.
        while (clock.elapsed() < limit_ms && (want < 0 || got.size() < want)) {
            pollfd p{fd, POLLIN, 0};
            // Before the first byte the wait is limit_ms, after it quiet_ms counted from the
            // latest bytes. With the defaults silence costs 1000 ms, while a short answer returns
            // about 60 ms after its end.
            if (::poll(&p, 1, got.isEmpty() ? limit_ms : quiet_ms) <= 0)
                break;
            char block[4096];
            const ssize_t n = ::read(fd, block, sizeof block);
            // Zero means that the other side has hung up, a negative value an error; both end the
            // wait with what has come so far.
            if (n <= 0)
                break;
            got.append(block, int(n));
        }
        return got;
    }

    // Open to the tests, as some of them poll, read, write or change the terminal settings
    // directly.
    int fd = -1;
};

// Lowest byte first whatever the host's own byte order: 1500 is 0x05DC and gives DC 05 00 00.
QByteArray le32(quint32 v)
{
    QByteArray out(4, 0);
    for (int i = 0; i < 4; ++i)
        out[i] = char((v >> (8 * i)) & 0xFF);
    return out;
}

// The payload of a 0x02 frame: four bytes of offset, two of length with the low byte first, then
// the data. Four bytes at offset 4 start with 04 00 00 00 04 00. The length field holds 16 bits,
// so a chunk may have at most 65535 bytes.
QByteArray chunk(quint32 offset, const QByteArray &bytes)
{
    return le32(offset) + QByteArray(1, char(bytes.size() & 0xFF)) + QByteArray(1, char(bytes.size() >> 8)) + bytes;
}

// The CRC-32 of zlib, begun from its own start value. INIT announces it together with the size,
// and VERIFY checks the received image against it.
quint32 crc_of(const QByteArray &data)
{
    return quint32(crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef *>(data.constData()), uInt(data.size())));
}

// A reply as "delay:bytes" steps ("h" for a hang-up), for comparing in one line.
QStringList steps_of(const Reply &steps)
{
    // A step of "ab" after 10 ms becomes "10:6162". Silence has no steps and gives an empty list.
    // The "h" is no hex digit, so a hang-up cannot be mistaken for bytes.
    QStringList out;
    for (const ReplyStep &step : steps)
        out.append(QStringLiteral("%1:%2")
                       .arg(step.delay_ms)
                       .arg(step.hang_up ? QStringLiteral("h") : QString::fromLatin1(step.bytes.toHex())));
    return out;
}

// The model's answer to the bytes of one request, at `at`.
Reply model_answer(DeviceModel &model, const QByteArray &bytes, DeviceModel::Clock::time_point at)
{
    // cut_requests removes what it takes from its argument, so it works on a copy.
    QByteArray input = bytes;
    const QList<Request> requests = cut_requests(input, false);
    // Input that is not exactly one whole request yields a marker text instead of silence;
    // otherwise a mistyped request would pass in the checks that expect no answer.
    return requests.size() == 1 ? model.answer(requests.first(), at) : Reply{ReplyStep{0, "not one request", false}};
}

// Drops the delays and keeps the bytes. Silence comes out as an empty array, which is how the
// tests below see an accepted APPLY.
QByteArray sent_bytes(const Reply &steps)
{
    QByteArray out;
    for (const ReplyStep &step : steps)
        out += step.bytes;
    return out;
}

} // namespace

// Needed for Reply as a table column, and placed at global scope as the macro demands.
Q_DECLARE_METATYPE(Reply)

class TestSimulatedDevice : public QObject
{
    Q_OBJECT

private slots:
    // QtTest runs these slots in the order of this list, whatever the order of the definitions
    // below, and feeds a test from the slot that has its name plus "_data".
    void frame_helper_matchesKnownFrames_data();
    void frame_helper_matchesKnownFrames();
    void cutRequests_takesWholeRequestsOnly_data();
    void cutRequests_takesWholeRequestsOnly();
    void readRequest_viewsTheInputKeptOwnsItsBytes();
    void lineBuffer_keepsTheBytesInOrderAcrossTakesAndMoves();
    void replyChanges_wrapTheReply_data();
    void replyChanges_wrapTheReply();
    void model_rebootSilence_endsWithFlashCopy();
    void model_applyNeedsGoodVerify_thenSilentForGood();
    void model_resetOnUpdate_onlyAnInstallLosesTheSettings_data();
    void model_resetOnUpdate_onlyAnInstallLosesTheSettings();
    void model_applyThenReboot_runsTheImagesVersion_data();
    void model_applyThenReboot_runsTheImagesVersion();
    void mixedInput_splitIntoTextFramesAndGarbage();
    void frameSplitAcrossWrites_isOneRequest();
    void pipelinedFrames_acrossManyReads_allTakenIntact();
    void requestLogOff_keepsNothingButCounts();
    void textModel_answers_data();
    void textModel_answers();
    void saveResetReboot_moveSettingsBetweenSets();
    void firmwareReceiver_assemblesVerifiesAndApplies();
    void firmwareReceiver_refusesBadImageAndBadFrames();
    void delayedReplies_leaveInTimeOrder();
    void hookAndScript_takePrecedenceOverModel();
    void hookWrapsModelReply_modelStillActs();
    void hangUp_hostSeesUnplug();
    void testPrograms_serveLinesAtRaisedPriority();
    void transportAlone_handsRequestsOverInOrder();
    void cookedLine_outputWaitsForHost();
};

void TestSimulatedDevice::frame_helper_matchesKnownFrames_data()
{
    QTest::addColumn<quint8>("cmd");
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<QByteArray>("expected");
    // The layout is A5 5A, the command, the length in two bytes with the low one first, the check
    // byte, then the payload. In the next row 01 00 is the length, B6 the check and 32 the
    // payload, which is 50.
    QTest::newRow("OK without payload") << quint8(0x80) << QByteArray() << QByteArray::fromHex("a55a80000075");
    QTest::newRow("PROGRESS at 50 percent")
        << quint8(0x82) << QByteArray(1, char(50)) << QByteArray::fromHex("a55a820100b632");
    QTest::newRow("VERIFY request") << quint8(0x03) << QByteArray() << QByteArray::fromHex("a55a030000c3");
}

void TestSimulatedDevice::frame_helper_matchesKnownFrames()
{
    QFETCH(quint8, cmd);
    QFETCH(QByteArray, payload);
    QFETCH(QByteArray, expected);
    // Compared as hex so that a failure prints readable bytes.
    QCOMPARE(reply::frame(cmd, payload).toHex(), expected.toHex());
    // With false as third argument the frame gets a wrong check byte on purpose, at index 5; the
    // tests of refused frames build on that.
    QVERIFY(reply::frame(cmd, payload, false)[5] != expected[5]);
}

void TestSimulatedDevice::cutRequests_takesWholeRequestsOnly_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<bool>("flush_stale");
    // The requests taken, as kind letters (T text, F frame, G junk), and what is left.
    QTest::addColumn<QString>("kinds");
    QTest::addColumn<QByteArray>("left");

    const QByteArray verify = QByteArray::fromHex("a55a030000c3");
    QTest::newRow("text and frame") << QByteArray("#ping?;\n") + verify << false << "TF" << QByteArray();
    // The semicolon does not end a text request, the line end does. Until that comes nothing is
    // taken and the bytes stay in the input.
    QTest::newRow("text without its line end waits") << QByteArray("#ping?;") << false << "" << QByteArray("#ping?;");
    // The length field announces three bytes of payload, so the frame has to wait for them and for
    // its check byte.
    QTest::newRow("header without its payload waits")
        << QByteArray::fromHex("a55a020300") << false << "" << QByteArray::fromHex("a55a020300");
    // A5 may be the first half of the magic, so it cannot be called junk before the next byte is
    // known.
    QTest::newRow("first magic byte alone waits")
        << QByteArray::fromHex("a5") << false << "" << QByteArray::fromHex("a5");
    // 41 rules out a frame, and neither byte can begin a request, so both go into one piece of
    // junk that ends before the "#".
    QTest::newRow("magic byte without its partner is junk") << QByteArray::fromHex("a541") + "#ping?;\n"
                                                            << false << "GT" << QByteArray();
    QTest::newRow("junk runs to the next possible start") << QByteArray("xy") + verify << false << "GF" << QByteArray();
    // The bytes would wait for more as in the rows above; flush_stale gives up on them so that a
    // broken frame does not block what follows.
    QTest::newRow("stale half frame flushed as junk") << QByteArray::fromHex("a55a0203") << true << "G" << QByteArray();
}

void TestSimulatedDevice::cutRequests_takesWholeRequestsOnly()
{
    QFETCH(QByteArray, input);
    QFETCH(bool, flush_stale);
    QFETCH(QString, kinds);
    QFETCH(QByteArray, left);

    // cut_requests shortens its input, so the original is kept for the sum at the end.
    const QByteArray whole = input;
    QString got;
    QByteArray raw;
    for (const Request &request : cut_requests(input, flush_stale)) {
        got += request.kind == Request::Text ? 'T' : request.kind == Request::Frame ? 'F' : 'G';
        raw += request.raw;
    }
    QCOMPARE(got, kinds);
    QCOMPARE(input, left);
    // Nothing is lost or doubled: the requests and the rest are the input again.
    QCOMPARE(raw + input, whole);
}

void TestSimulatedDevice::readRequest_viewsTheInputKeptOwnsItsBytes()
{
    // The payload is 4 + 2 + 4 = 10 bytes and the header 6, so this frame is 16 bytes long.
    const QByteArray chunk_frame = reply::frame(0x02, chunk(0, "abcd"));
    QByteArray input = chunk_frame + "#mqtt_user=operator;\n#mqtt_user=J\xc3\xbcrgen;\n#ip?;\n";
    Request request;
    // The return value is the number of bytes used, and the input itself is left as it was. Zero
    // means that no whole request is there yet.
    qsizetype at = read_request(input, false, request);
    QCOMPARE(at, chunk_frame.size());
    QCOMPARE(request.kind, Request::Frame);
    QCOMPARE(request.payload, chunk(0, "abcd"));
    // The line's bytes themselves, not a copy of them.
    QCOMPARE(request.payload.constData(), input.constData() + 6);
    QCOMPARE(request.raw.constData(), input.constData());
    // Whoever needs a request beyond the life of the input buffer has to take kept(), which copies
    // the bytes.
    const Request kept = request.kept();
    QVERIFY(kept.payload.constData() != input.constData() + 6);
    // Overwrites the frame in the input. From here on the payload and raw bytes of `request` show
    // zeros, and the copy must not.
    std::fill_n(input.data(), chunk_frame.size(), '\0');
    QCOMPARE(kept.payload, chunk(0, "abcd"));
    QCOMPARE(kept.raw, chunk_frame);

    // One request reused for the next: each command read whole, ASCII or not, none left over.
    const QStringList commands{"mqtt_user=operator", "mqtt_user=J\u00fcrgen", "ip?"};
    for (const QString &command : commands) {
        // The view moves on by `at` while the input stays in place, so no bytes are copied between
        // requests.
        const qsizetype used = read_request(QByteArrayView(input).sliced(at), false, request);
        QVERIFY(used > 0);
        QCOMPARE(request.kind, Request::Text);
        QCOMPARE(request.command, command);
        // The object still held the frame's payload before the first round; a text request has to
        // clear it.
        QVERIFY(request.payload.isEmpty());
        at += used;
    }
    QCOMPARE(at, input.size());
    // At the end of the input the view is empty, and that counts as nothing to read, not as junk.
    QCOMPARE(read_request(QByteArrayView(input).sliced(at), false, request), qsizetype(0));
}

void TestSimulatedDevice::lineBuffer_keepsTheBytesInOrderAcrossTakesAndMoves()
{
    // Random appends and takes against a plain byte array: the unread bytes are always the same,
    // through moves to the front and growth alike.
    LineBuffer line;
    QByteArray expected;
    // A fixed start value makes each run go through the same appends and takes, so a failure can
    // be repeated.
    quint32 state = 12345;
    const auto next = [&state](quint32 below) {
        state = state * 1664525u + 1013904223u;
        // Multiplier and increment are both odd, so the lowest bit of the state simply alternates.
        // Without the shift next(2) would switch strictly between append and take. The result lies
        // in 0 to below - 1, and `below` must not be 0.
        return (state >> 8) % below;
    };
    char byte = 0;
    for (int round = 0; round < 2000; ++round) {
        // From 0 to 699, so empty appends and takes occur as well.
        const auto count = qsizetype(next(700));
        if (next(2) == 0) {
            QByteArray bytes(count, Qt::Uninitialized);
            // The count runs on across appends and repeats after 256 bytes, so a byte that is
            // lost, doubled or out of place shows in the comparison.
            for (char &b : bytes)
                b = byte++;
            if (next(2) == 0) {
                line.append(bytes);
            } else {
                // Written in place, and less committed than there was room for.
                char *tail = line.tail(count + 10);
                std::memcpy(tail, bytes.constData(), size_t(count));
                // The ten spare bytes asked for above must not become readable: unread data grows
                // by the committed count alone.
                line.commit(count);
            }
            expected += bytes;
        } else {
            // The count may be larger than what is unread. QByteArray::remove stops at the end,
            // and the buffer must do the same or the sizes below differ.
            line.take(count);
            expected.remove(0, count);
        }
        QCOMPARE(line.size(), expected.size());
        QVERIFY(line.unread() == expected);
    }
    // A cleared buffer has to be usable again, with nothing of the old bytes in front of the new
    // ones.
    line.clear();
    QVERIFY(line.isEmpty());
    line.append("after");
    QVERIFY(line.unread() == QByteArrayView("after"));
}

void TestSimulatedDevice::replyChanges_wrapTheReply_data()
{
    QTest::addColumn<Reply>("changed");
    QTest::addColumn<QStringList>("expected");

    const Reply two = Reply{ReplyStep{10, "ab", false}, ReplyStep{20, "cd", false}};
    const QByteArray ok = reply::frame(0x80);
    QByteArray bad = ok;
    // The bad check byte is the complement of the right one: 75 in the OK frame becomes 8A.
    bad[5] = char(~quint8(ok[5]));
    // A step's delay counts from the step before it, so changing the first one moves the whole
    // reply: 10 + 5 = 15, and the second step keeps its 20.
    QTest::newRow("delayed moves the first step only") << reply::delayed(two, 5) << QStringList{"15:6162", "20:6364"};
    // There is no step that could carry the delay, and none may be made up, or silence would turn
    // into an answer.
    QTest::newRow("delayed silence stays silence") << reply::delayed(reply::silence(), 5) << QStringList{};
    QTest::newRow("then follows the last step")
        << reply::then(two, reply::hang_up(), 7) << QStringList{"10:6162", "20:6364", "7:h"};
    // The 2 is the number of pieces and the 3 the pause between them. The first piece keeps the
    // step's own delay, so "ab" after 10 ms becomes "a" after 10 and "b" 3 ms later.
    QTest::newRow("in bursts cuts every step")
        << reply::in_bursts(two, 2, 3) << QStringList{"10:61", "3:62", "20:63", "3:64"};
    QTest::newRow("prefixed joins the first burst") << reply::prefixed("x", two) << QStringList{"10:786162", "20:6364"};
    QTest::newRow("suffixed joins the last burst") << reply::suffixed(two, "x") << QStringList{"10:6162", "20:636478"};
    // Here a step does have to be created, at delay 0, since there is no last burst to join.
    QTest::newRow("suffixed silence is the extra alone")
        << reply::suffixed(reply::silence(), "x") << QStringList{"0:78"};
    QTest::newRow("bad check flips the frame's check byte")
        << reply::with_bad_check(reply::bytes(ok)) << QStringList{"0:" + QString::fromLatin1(bad.toHex())};
    // Text has no check byte, so the reply must come back unchanged, delays included.
    QTest::newRow("bad check leaves text alone") << reply::with_bad_check(two) << QStringList{"10:6162", "20:6364"};
}

void TestSimulatedDevice::replyChanges_wrapTheReply()
{
    QFETCH(Reply, changed);
    QFETCH(QStringList, expected);
    QCOMPARE(steps_of(changed), expected);
}

void TestSimulatedDevice::model_rebootSilence_endsWithFlashCopy()
{
    // The model without a line: time is whatever the test says it is.
    DeviceModel model;
    model.set_reboot_silence_ms(200);
    // Later times are all computed from this one value and passed in, so the test needs no sleep
    // and can hit the last silent millisecond exactly.
    const auto t0 = DeviceModel::Clock::now();
    const auto at = [t0](int ms) { return t0 + std::chrono::milliseconds(ms); };

    QCOMPARE(sent_bytes(model_answer(model, "#mode=MQTT;\n", at(0))), QByteArray("ok;\r\n"));
    QCOMPARE(sent_bytes(model_answer(model, "#save;\n", at(0))), QByteArray("saved;\r\n"));
    // Set after the save, so this address is in use but not in flash; the reboot has to lose it.
    QCOMPARE(sent_bytes(model_answer(model, "#ip=10.1.1.1;\n", at(0))), QByteArray("ok;\r\n"));
    QCOMPARE(sent_bytes(model_answer(model, "#reboot;\n", at(10))), QByteArray("rebooting;\r\n"));
    // The reboot began at 10 and lasts 200 ms: 209 is still silent, 210 answers.
    QCOMPARE(steps_of(model_answer(model, "#ping?;\n", at(209))), QStringList());
    // The settings in use change when the reboot ends, not when it begins.
    QCOMPARE(model.config("ip", at(209)), QString("10.1.1.1"));
    QCOMPARE(sent_bytes(model_answer(model, "#ping?;\n", at(210))), QByteArray("pong;\r\n"));
    QCOMPARE(model.config("mode", at(210)), QString("MQTT"));
    // Back to the value that was in flash at the save, the model's initial address, while the mode
    // saved along with it survives.
    QCOMPARE(model.config("ip", at(210)), QString("192.168.1.100"));
}

void TestSimulatedDevice::model_applyNeedsGoodVerify_thenSilentForGood()
{
    DeviceModel model;
    const auto now = DeviceModel::Clock::now();
    const QByteArray image = "firmware";
    const auto frame_answer = [&](quint8 cmd, const QByteArray &payload = {}) {
        return sent_bytes(model_answer(model, reply::frame(cmd, payload), now));
    };
    // INIT carries the image's size and then its CRC, four bytes each. 0x80 is the OK answer, 0x81
    // the refusal.
    QCOMPARE(frame_answer(0x01, le32(quint32(image.size())) + le32(crc_of(image))), reply::frame(0x80));
    // Progress is the share of the announced size: 4 of 8 bytes are 50 percent.
    QCOMPARE(frame_answer(0x02, chunk(0, image.left(4))), reply::frame(0x82, QByteArray(1, char(50))));
    QCOMPARE(frame_answer(0x04), reply::frame(0x81)); // no VERIFY yet
    QCOMPARE(frame_answer(0x03), reply::frame(0x81)); // half the image
    QCOMPARE(frame_answer(0x02, chunk(4, image.mid(4))), reply::frame(0x82, QByteArray(1, char(100))));
    QCOMPARE(frame_answer(0x03), reply::frame(0x80));
    // An accepted APPLY gets no answer at all, while a refused one gets 0x81. Silence is thus the
    // sign of success here, confirmed by applied().
    QCOMPARE(frame_answer(0x04), QByteArray());
    QVERIFY(model.applied());
    QCOMPARE(model.received_image(), image);
    // This test sets no reboot silence, and the model then stays silent after an install, even an
    // hour later. The tests that set 200 ms see it come back.
    QCOMPARE(steps_of(model_answer(model, "#ping?;\n", now + std::chrono::hours(1))), QStringList());
}

void TestSimulatedDevice::model_resetOnUpdate_onlyAnInstallLosesTheSettings_data()
{
    QTest::addColumn<bool>("reset_on_update");
    QTest::addColumn<bool>("install"); // an accepted APPLY, else a reboot command
    QTest::addColumn<QString>("ip");   // in use and in flash once the reboot is over
    QTest::addColumn<QString>("broker");
    QTest::newRow("an install, with the option: the update's defaults") << true << true << "192.168.0.10"
                                                                        << "192.168.0.2:1883";
    QTest::newRow("an install, without it: the saved settings") << false << true << "10.1.1.1"
                                                                << "10.1.1.2:1883";
    QTest::newRow("a reboot, with the option: the saved settings") << true << false << "10.1.1.1"
                                                                   << "10.1.1.2:1883";
}

void TestSimulatedDevice::model_resetOnUpdate_onlyAnInstallLosesTheSettings()
{
    QFETCH(bool, reset_on_update);
    QFETCH(bool, install);
    QFETCH(QString, ip);
    QFETCH(QString, broker);
    DeviceModel model;
    model.set_reboot_silence_ms(200);
    model.set_reset_on_update(reset_on_update);
    // The saved value also becomes the one in use, as the check at 209 shows before the reboot is
    // over.
    model.set_saved_config("ip", "10.1.1.1");
    model.set_saved_config("broker", "10.1.1.2:1883");
    model.set_saved_config("mqtt_pass", "secret");
    const auto t0 = DeviceModel::Clock::now();
    const auto at = [t0](int ms) { return t0 + std::chrono::milliseconds(ms); };
    if (install) {
        const QByteArray image = "firmware";
        // INIT, the whole image as one chunk, and VERIFY. Here it is enough that they are
        // answered; the result shows in the APPLY below, which is silent only if they went well.
        for (const QByteArray &request : {reply::frame(0x01, le32(quint32(image.size())) + le32(crc_of(image))),
                                          reply::frame(0x02, chunk(0, image)), reply::frame(0x03)})
            QVERIFY(!sent_bytes(model_answer(model, request, at(0))).isEmpty());
        // Sent at 10 like the reboot in the other branch, so both end at 210 and share the checks
        // below.
        QCOMPARE(sent_bytes(model_answer(model, reply::frame(0x04), at(10))), QByteArray());
        QVERIFY(model.applied());
    } else {
        QCOMPARE(sent_bytes(model_answer(model, "#reboot;\n", at(10))), QByteArray("rebooting;\r\n"));
    }
    // Still the old ones while it reboots.
    QCOMPARE(model.config("ip", at(209)), QStringLiteral("10.1.1.1"));
    QCOMPARE(model.config("ip", at(210)), ip);
    // saved_config takes no time argument, so it is read after a call that has given the model the
    // time 210.
    QCOMPARE(model.saved_config("ip"), ip);
    QCOMPARE(model.config("broker", at(210)), broker);
    QCOMPARE(model.saved_config("broker"), broker);
    // Only both together lose the settings; the password then comes back empty.
    const bool lost = reset_on_update && install;
    QCOMPARE(model.config("mqtt_pass", at(210)), lost ? QString() : QStringLiteral("secret"));
    // The next reboot keeps what it came back with.
    QCOMPARE(sent_bytes(model_answer(model, "#reboot;\n", at(300))), QByteArray("rebooting;\r\n"));
    // This reboot runs from 300 to 500. The reset belongs to the install alone and must not happen
    // a second time.
    QCOMPARE(model.config("ip", at(600)), ip);
}

void TestSimulatedDevice::model_applyThenReboot_runsTheImagesVersion_data()
{
    QTest::addColumn<QByteArray>("image");
    QTest::addColumn<QString>("version");
    // The header as a build writes it: "TMWF", patch, minor, major, a zero, and eight more bytes.
    const QByteArray header = QByteArray("TMWF\x00\x01\x02\x00", 8) + QByteArray(8, '\0');
    // The version bytes 00 01 02 are read from the last to the first, giving 2.1.0. The header is
    // built with an explicit size because a plain literal would end at its first zero byte.
    QTest::newRow("a header naming 2.1.0") << header + "body"
                                           << "2.1.0";
    QTest::newRow("no header: the version it ran") << QByteArray("plain firmware body") << "1.2.3";
    // Twelve of sixteen bytes: the version bytes are present, but an incomplete header does not
    // count and the old version stays.
    QTest::newRow("a header cut short") << header.left(12) << "1.2.3";
}

void TestSimulatedDevice::model_applyThenReboot_runsTheImagesVersion()
{
    QFETCH(QByteArray, image);
    QFETCH(QString, version);
    DeviceModel model;
    model.set_reboot_silence_ms(200);
    const auto t0 = DeviceModel::Clock::now();
    const auto at = [t0](int ms) { return t0 + std::chrono::milliseconds(ms); };
    const auto frame_answer = [&](quint8 cmd, const QByteArray &payload = {}) {
        // The whole upload happens at time 0, so with a silence of 200 ms the device is away
        // before 200 and back at exactly 200.
        return sent_bytes(model_answer(model, reply::frame(cmd, payload), at(0)));
    };
    QCOMPARE(frame_answer(0x01, le32(quint32(image.size())) + le32(crc_of(image))), reply::frame(0x80));
    // The image fits into one chunk, so the first progress answer already says 100.
    QCOMPARE(frame_answer(0x02, chunk(0, image)), reply::frame(0x82, QByteArray(1, char(100))));
    QCOMPARE(frame_answer(0x03), reply::frame(0x80));
    QCOMPARE(frame_answer(0x04), QByteArray());

    // Known while it reboots, and what it answers once back.
    QCOMPARE(model.version_after_reboot(), version);
    QCOMPARE(steps_of(model_answer(model, "#version?;\n", at(100))), QStringList());
    QCOMPARE(sent_bytes(model_answer(model, "#version?;\n", at(200))), "version=" + version.toUtf8() + ";\r\n");
    QCOMPARE(model.version_after_reboot(), version);
}

void TestSimulatedDevice::mixedInput_splitIntoTextFramesAndGarbage()
{
    SimulatedDevice device;
    QVERIFY(device.start());
    RawHost host(device.port_path());
    QVERIFY(host.fd >= 0);

    QByteArray bad_check = QByteArray::fromHex("a55a030000c3");
    // The right check byte for this frame is C3; everything else stays valid, so it must still be
    // taken as a frame and only be marked bad.
    bad_check[5] = char(0x00);
    // Five requests in one write and with no gaps, so their borders can come from the bytes alone.
    host.send("#ping?;\n" + QByteArray::fromHex("a55a030000c3") + "xyz\x01" + "#mode=MQTT;\n" + bad_check);
    QVERIFY(device.wait_for_requests(5, ANSWER_WAIT_MS));

    const QList<Request> got = device.requests();
    // Checked before the list is indexed: a shorter list ends the test here instead of being read
    // past its end.
    QCOMPARE(got.size(), 5);
    QCOMPARE(got[0].kind, Request::Text);
    QCOMPARE(got[0].command, QString("ping?"));
    QCOMPARE(got[0].raw, QByteArray("#ping?;\n"));
    QCOMPARE(got[1].kind, Request::Frame);
    QCOMPARE(got[1].cmd, quint8(0x03));
    QVERIFY(got[1].check_ok);
    QCOMPARE(got[2].kind, Request::Garbage);
    QCOMPARE(got[2].raw, QByteArray("xyz\x01"));
    QCOMPARE(got[3].command, QString("mode=MQTT"));
    QCOMPARE(got[4].kind, Request::Frame);
    QVERIFY(!got[4].check_ok);
    QCOMPARE(device.commands(), QStringList({"ping?", "mode=MQTT"}));

    // VERIFY before INIT and the bad check byte are both refused; junk gets no answer.
    const QByteArray error = reply::frame(0x81);
    // Four answers to five requests, in the order of the requests.
    QCOMPARE(host.receive(), QByteArray("pong;\r\n") + error + "ok;\r\n" + error);
    QCOMPARE(device.config("mode"), QString("MQTT"));
}

void TestSimulatedDevice::frameSplitAcrossWrites_isOneRequest()
{
    SimulatedDevice device;
    QVERIFY(device.start());
    RawHost host(device.port_path());
    // The frame has 6 + 8 = 14 bytes and is sent as 3, 5 and 6: the first cut falls inside the
    // header, the second inside the payload.
    const QByteArray init = reply::frame(0x01, le32(0) + le32(0));
    host.send(init.left(3));
    // Gives the device time to read the piece by itself; without the pauses the writes could
    // arrive as one.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    host.send(init.mid(3, 5));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    host.send(init.mid(8));
    // A single OK shows that no piece was taken for a request or for junk of its own.
    QCOMPARE(host.receive(), reply::frame(0x80));
    QCOMPARE(device.requests().size(), 1);
    QCOMPARE(device.requests()[0].raw, init);
}

void TestSimulatedDevice::pipelinedFrames_acrossManyReads_allTakenIntact()
{
    // INIT and a whole image's chunks in one go: the device reads the line a block at a time, so
    // frames straddle its reads and its buffer moves and takes them in many pieces.
    SimulatedDevice device;
    device.set_request_log(false);
    QVERIFY(device.start());
    RawHost host(device.port_path());
    QByteArray image(40 * 1000 + 7, Qt::Uninitialized);
    // i * 31 alone would repeat every 256 bytes. The added block number makes neighbouring blocks
    // differ, so a piece stored in the wrong place is noticed.
    for (int i = 0; i < image.size(); ++i)
        image[i] = char(i * 31 + i / 256);
    QByteArray requests = reply::frame(0x01, le32(quint32(image.size())) + le32(crc_of(image)));
    int chunks = 0;
    // 40007 bytes make 40 chunks of 1000 and a last one of 7, so `chunks` ends at 41 and mid()
    // cuts the last one short by itself.
    for (int offset = 0; offset < image.size(); offset += 1000, ++chunks)
        requests += reply::frame(0x02, chunk(quint32(offset), image.mid(offset, 1000)));
    requests += reply::frame(0x03);
    for (qsizetype at = 0; at < requests.size();) {
        // Written directly, because RawHost::send expects everything to fit into one write. The
        // descriptor does not block, so a full line returns an error and the loop goes on from
        // `at`.
        const ssize_t n = ::write(host.fd, requests.constData() + at, size_t(requests.size() - at));
        if (n > 0)
            at += n;
        else
            host.receive(-1, 10, 50); // the line is full until the device reads, and it answers
    }
    // The 41 chunks plus INIT and VERIFY, 43 in all. They are counted although the log is off.
    QVERIFY(device.wait_for_requests(chunks + 2, 5000));
    QCOMPARE(device.received_image(), image);
    host.send(reply::frame(0x04));
    // An accepted APPLY sends nothing that could be waited for, so the state is polled.
    QTRY_VERIFY(device.applied());
}

void TestSimulatedDevice::requestLogOff_keepsNothingButCounts()
{
    SimulatedDevice device;
    device.set_request_log(false);
    QList<int> indexes;
    // The hook runs on the device's thread. The list is read here only after the matching answers
    // have arrived.
    device.set_hook([&indexes](const Request &, int index, const SimulatedDevice::ModelCall &model) {
        indexes.append(index);
        return model();
    });
    QVERIFY(device.start());
    RawHost host(device.port_path());
    host.send("#ping?;\n#ping?;\n");
    // One "pong;" with its line end is 7 bytes, so 14 are two answers and the wait ends without a
    // quiet period.
    QCOMPARE(host.receive(14), QByteArray("pong;\r\npong;\r\n"));
    QVERIFY(device.wait_for_requests(2, ANSWER_WAIT_MS));
    QVERIFY(device.requests().isEmpty());
    QCOMPARE(indexes, (QList<int>{0, 1}));
    device.clear_requests();
    host.send("#ping?;\n");
    QCOMPARE(host.receive(7), QByteArray("pong;\r\n"));
    // clear_requests also starts the index again, so the third request is number 0.
    QCOMPARE(indexes, (QList<int>{0, 1, 0}));
}

void TestSimulatedDevice::textModel_answers_data()
{
    QTest::addColumn<QByteArray>("sent");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("device type") << QByteArray("#device?;\n") << QByteArray("device=StationZelvo;\r\n");
    QTest::newRow("version") << QByteArray("#version?;\n") << QByteArray("version=1.2.3;\r\n");
    QTest::newRow("known key") << QByteArray("#broker?;\n") << QByteArray("broker=192.168.1.50:1883;\r\n");
    // mode and dhcp accept a fixed set of values. A refusal is one plain "error;" that does not
    // tell the reason.
    QTest::newRow("mode outside its set") << QByteArray("#mode=FOO;\n") << QByteArray("error;\r\n");
    QTest::newRow("dhcp outside its set") << QByteArray("#dhcp=yes;\n") << QByteArray("error;\r\n");
    QTest::newRow("unknown key") << QByteArray("#colour=red;\n") << QByteArray("error;\r\n");
    // The password travels as Base64, and "*" does not belong to that alphabet.
    QTest::newRow("password not Base64") << QByteArray("#mqtt_pass=a*b;\n") << QByteArray("error;\r\n");
    QTest::newRow("empty value accepted") << QByteArray("#ip=;\n") << QByteArray("ok;\r\n");
    QTest::newRow("unknown scenario") << QByteArray("#diag=run;\n") << QByteArray("error;\r\n");
    // The dump ends with config_end and has a single line end. The password is masked unless the
    // test turns that off.
    QTest::newRow("dump on one line")
        << QByteArray("#config?;\n")
        << QByteArray("version=1.2.3;device=StationZelvo;mode=MOAS;transport=USB;dhcp=on;ip=192.168.1.100;"
                      "gateway=192.168.1.1;netmask=255.255.255.0;port=28050;broker=192.168.1.50:1883;"
                      "mqtt_client=antenna_box;mqtt_user=user;mqtt_pass=****;config_end;\r\n");
    QTest::newRow("diagnostic answers twice") << QByteArray("#diag=walk;\n") << QByteArray("running;\r\nok;\r\n");
}

void TestSimulatedDevice::textModel_answers()
{
    QFETCH(QByteArray, sent);
    QFETCH(QByteArray, expected);
    SimulatedDevice device;
    // Shorter than the 60 ms of quiet after which receive stops, so the late "ok;" of the
    // diagnostic still falls into the same answer.
    device.set_diag_duration_ms(20);
    QVERIFY(device.start());
    RawHost host(device.port_path());
    host.send(sent);
    QCOMPARE(host.receive(), expected);
}

void TestSimulatedDevice::saveResetReboot_moveSettingsBetweenSets()
{
    SimulatedDevice device;
    device.set_reboot_silence_ms(200);
    QVERIFY(device.start());
    RawHost host(device.port_path());

    host.send("#mqtt_pass=bmV3IHDDpHNz;\n"); // "new päss"
    QCOMPARE(host.receive(), QByteArray("ok;\r\n"));
    // The line carries Base64, while the device holds and reports the decoded text.
    QCOMPARE(device.config("mqtt_pass"), QString::fromUtf8("new päss"));
    // Otherwise the query would not show the value that was set, and there would be nothing to
    // compare.
    device.set_dump_password_masked(false);
    host.send("#mqtt_pass?;\n");
    QCOMPARE(host.receive(), QByteArray("mqtt_pass=bmV3IHDDpHNz;\r\n"));

    // The save stands between two changes, so flash keeps MQTT while MOAS is in use.
    host.send("#mode=MQTT;\n#save;\n#mode=MOAS;\n");
    QCOMPARE(host.receive(), QByteArray("ok;\r\nsaved;\r\nok;\r\n"));
    QCOMPARE(device.saved_config("mode"), QString("MQTT"));
    QCOMPARE(device.config("mode"), QString("MOAS"));

    host.send("#reset;\n");
    QCOMPARE(host.receive(), QByteArray("reset;\r\n"));
    // Reset changes the settings in use but not those in flash: the saved password is back after
    // the reboot further down.
    QCOMPARE(device.config("mqtt_pass"), QString("secret"));

    host.send("#reboot;\n");
    QCOMPARE(host.receive(), QByteArray("rebooting;\r\n"));
    host.send("#ping?;\n");
    // Waits 100 ms at most, well inside the 200 ms of silence.
    QCOMPARE(host.receive(-1, 50, 100), QByteArray()); // silent while rebooting
    // Each try has to send a ping of its own, as those sent during the silence are never answered.
    const auto answered = [&host] {
        host.send("#ping?;\n");
        return host.receive(-1, 50, 100) == "pong;\r\n";
    };
    QTRY_VERIFY_WITH_TIMEOUT(answered(), ANSWER_WAIT_MS);
    // Back from the reboot with what was saved, not what was set since.
    QCOMPARE(device.config("mode"), QString("MQTT"));
    QCOMPARE(device.config("mqtt_pass"), QString::fromUtf8("new päss"));
}

void TestSimulatedDevice::firmwareReceiver_assemblesVerifiesAndApplies()
{
    SimulatedDevice device;
    QVERIFY(device.start());
    RawHost host(device.port_path());
    QByteArray image(1500, Qt::Uninitialized);
    for (int i = 0; i < image.size(); ++i)
        image[i] = char(i * 7);

    // These steps mirror the model test above, now over the real line and with the device's own
    // clock and thread.
    host.send(reply::frame(0x01, le32(quint32(image.size())) + le32(crc_of(image))));
    QCOMPARE(host.receive(), reply::frame(0x80));
    host.send(reply::frame(0x02, chunk(0, image.left(1024))));
    QCOMPARE(host.receive(), reply::frame(0x82, QByteArray(1, char(68)))); // 1024 * 100 / 1500
    host.send(reply::frame(0x02, chunk(1024, image.mid(1024))));
    QCOMPARE(host.receive(), reply::frame(0x82, QByteArray(1, char(100))));
    host.send(reply::frame(0x03));
    QCOMPARE(host.receive(), reply::frame(0x80));
    // A good VERIFY installs nothing by itself.
    QVERIFY(!device.applied());
    host.send(reply::frame(0x04));
    // Nothing is expected here, so the limit is the full time this check takes; a longer one would
    // only slow the test down.
    QCOMPARE(host.receive(-1, 50, 300), QByteArray());
    QVERIFY(device.applied());
    QCOMPARE(device.received_image(), image);
    host.send("#ping?;\n");
    QCOMPARE(host.receive(-1, 50, 200), QByteArray()); // rebooting for good
}

void TestSimulatedDevice::firmwareReceiver_refusesBadImageAndBadFrames()
{
    SimulatedDevice device;
    QVERIFY(device.start());
    RawHost host(device.port_path());
    const QByteArray ok = reply::frame(0x80);
    const QByteArray error = reply::frame(0x81);

    host.send(reply::frame(0x02, chunk(0, "abc")));
    QCOMPARE(host.receive(), error); // no INIT yet
    // One flipped bit in the announced CRC; the size is right, so nothing shows before VERIFY.
    host.send(reply::frame(0x01, le32(3) + le32(crc_of("abc") ^ 1)));
    QCOMPARE(host.receive(), ok);
    host.send(reply::frame(0x02, chunk(0, "abc")));
    // Progress counts bytes and says nothing about their content: it reaches 100 although the
    // image is bad.
    QCOMPARE(host.receive(), reply::frame(0x82, QByteArray(1, char(100))));
    host.send(reply::frame(0x03));
    QCOMPARE(host.receive(), error); // CRC differs from INIT's
    host.send(reply::frame(0x04));
    QCOMPARE(host.receive(), error); // no good VERIFY, no install
    QVERIFY(!device.applied());

    // A new INIT starts over after the failed image. The size is 0, and the CRC of no bytes is 0
    // too.
    host.send(reply::frame(0x01, le32(0) + le32(0)));
    QCOMPARE(host.receive(), ok);
    host.send(reply::frame(0x03));
    QCOMPARE(host.receive(), ok); // an empty image is whole at once
    // The same VERIFY that was just accepted; only its check byte is wrong, so the refusal comes
    // from that.
    host.send(reply::frame(0x03, {}, false));
    QCOMPARE(host.receive(), error);
}

void TestSimulatedDevice::delayedReplies_leaveInTimeOrder()
{
    SimulatedDevice device;
    QVERIFY(device.start());
    RawHost host(device.port_path());
    // A script answers the next requests in turn. "#one;" gets its text after 300 ms, and "#two;"
    // gets "ab-" at once and "cd" 100 ms later, so the second answer leaves before the first.
    device.script({reply::bytes("late;", 300), reply::bursts("ab-cd", 2, 100)});
    QElapsedTimer clock;
    clock.start();
    host.send("#one;\n#two;\n");
    // Stops at three bytes or after 10 ms of quiet, well before the next burst is due.
    QCOMPARE(host.receive(3, 10), QByteArray("ab-"));
    QCOMPARE(host.receive(2, 10), QByteArray("cd"));
    // Ten milliseconds below the nominal 100, which leaves room for timer rounding.
    QVERIFY(clock.elapsed() >= 90);
    QCOMPARE(host.receive(), QByteArray("late;"));
    // Near 300 and not 400, as the delay counts from the request and not from the end of the other
    // reply.
    QVERIFY(clock.elapsed() >= 290);
    // The script is used up: the model answers again.
    host.send("#ping?;\n");
    QCOMPARE(host.receive(), QByteArray("pong;\r\n"));
}

void TestSimulatedDevice::hookAndScript_takePrecedenceOverModel()
{
    SimulatedDevice device;
    QVERIFY(device.start());
    RawHost host(device.port_path());
    // The answer carries the index, so nothing is shared with the device thread.
    device.set_hook([](const Request &request, int index, const SimulatedDevice::ModelCall &model) {
        if (request.command == "mode=MQTT")
            return reply::bytes("busy " + QByteArray::number(index) + ";");
        // The model sees a request only if the hook calls this. Without the call its state stays
        // as it was.
        return model();
    });
    // The script comes before the hook: this ping would otherwise get the model's "pong;".
    device.script({reply::silence()});
    host.send("#ping?;\n");
    QCOMPARE(host.receive(-1, 50, 200), QByteArray());
    host.send("#mode=MQTT;\n");
    QCOMPARE(host.receive(), QByteArray("busy 1;"));  // the scripted request counted too
    QCOMPARE(device.config("mode"), QString("MOAS")); // the hook's answer kept the model out
    host.send("#ping?;\n");
    QCOMPARE(host.receive(), QByteArray("pong;\r\n"));
    // The hook is still set and still calls model(), which now yields silence.
    device.set_model_enabled(false);
    host.send("#ping?;\n");
    QCOMPARE(host.receive(-1, 50, 200), QByteArray());
}

void TestSimulatedDevice::hookWrapsModelReply_modelStillActs()
{
    SimulatedDevice device;
    QVERIFY(device.start());
    RawHost host(device.port_path());
    device.set_hook([](const Request &request, int, const SimulatedDevice::ModelCall &model) {
        // Both changes wrap the reply that the model gives, so model() has to run first; that is
        // also what does the saving.
        if (request.command == "save")
            return reply::suffixed(reply::delayed(model(), 100), "+");
        return model();
    });
    host.send("#mode=MQTT;\n");
    QCOMPARE(host.receive(), QByteArray("ok;\r\n"));
    QElapsedTimer clock;
    clock.start();
    host.send("#save;\n");
    QCOMPARE(host.receive(), QByteArray("saved;\r\n+"));
    // The clock starts before the request is sent, so the time covers the 100 ms of delay with a
    // small margin.
    QVERIFY(clock.elapsed() >= 90);
    QCOMPARE(device.saved_config("mode"), QString("MQTT"));
}

void TestSimulatedDevice::transportAlone_handsRequestsOverInOrder()
{
    // The line without the model: whatever the handler returns goes out, step by step.
    QStringList seen;
    PtyTransport line([&seen](const Request &request, PtyTransport::Clock::time_point) {
        seen.append(QString::fromLatin1(request.raw));
        // The opening part leaves at once, the ">" 50 ms later. trimmed() drops the request's line
        // end.
        return reply::then(reply::bytes("<" + request.raw.trimmed()), reply::bytes(">"), 50);
    });
    QVERIFY(line.start());
    RawHost host(line.port_path());
    host.send("#a;\n#b;\n");
    // The steps of the two replies mix: both openings go out before the first ">", as a waiting
    // reply does not hold up the next request.
    QCOMPARE(host.receive(), QByteArray("<#a;<#b;>>"));
    line.send(reply::bytes("unasked"));
    QCOMPARE(host.receive(), QByteArray("unasked"));
    line.hang_up();
    QVERIFY(line.is_hung_up());
    // Compared after the line has been hung up, since the handler is what fills the list.
    QCOMPARE(seen, (QStringList{"#a;\n", "#b;\n"}));
}

void TestSimulatedDevice::hangUp_hostSeesUnplug()
{
    SimulatedDevice device;
    QVERIFY(device.start());
    RawHost host(device.port_path());
    // The hang-up is a step of its own 100 ms after the text, so the host can read "bye;" before
    // the line goes.
    device.script({Reply{ReplyStep{0, "bye;", false}, ReplyStep{100, {}, true}}});
    host.send("#ping?;\n");
    // Asking for exactly four bytes ends the wait before the hang-up.
    QCOMPARE(host.receive(4), QByteArray("bye;"));
    QTRY_VERIFY_WITH_TIMEOUT(device.is_hung_up(), ANSWER_WAIT_MS);
    char byte = 0;
    pollfd p{host.fd, POLLIN, 0};
    // poll reports a hang-up even if only POLLIN was asked for, so it returns 1 without any data
    // to read.
    QCOMPARE(::poll(&p, 1, ANSWER_WAIT_MS), 1);
    // An unplugged line reads as end of file and not as an error; only the write below fails, with
    // EIO.
    QCOMPARE(::read(host.fd, &byte, 1), ssize_t(0));
    // Cleared so that the value checked below comes from this write.
    errno = 0;
    QCOMPARE(::write(host.fd, "x", 1), ssize_t(-1));
    QCOMPARE(errno, EIO);
}

void TestSimulatedDevice::cookedLine_outputWaitsForHost()
{
    // A port closed by Qt is back in cooked mode with echo: what the device sent then must not
    // come back to it as requests, and must still reach the host once it opens again.
    SimulatedDevice device;
    QVERIFY(device.start());
    RawHost host(device.port_path());
    // Kept to put the line back exactly as it was once the cooked phase is over.
    termios raw{};
    QCOMPARE(::tcgetattr(host.fd, &raw), 0);
    termios cooked = raw;
    // Echo is the setting that would send the device's own output back to it; ICANON holds input
    // until a line is complete.
    cooked.c_lflag |= ECHO | ICANON;
    QCOMPARE(::tcsetattr(host.fd, TCSANOW, &cooked), 0);
    // A complete text request and a complete frame: either one would be counted as a request if it
    // were echoed.
    const QByteArray sent = "#late;\n" + reply::frame(0x80);
    device.inject(sent);
    // Passes when 200 ms go by without a request, so this wait always takes its full time.
    QVERIFY(!device.wait_for_requests(1, 200));
    QCOMPARE(::tcsetattr(host.fd, TCSANOW, &raw), 0);
    // The bytes held back during the cooked phase arrive complete and in order.
    QCOMPARE(host.receive(), sent);
    QCOMPARE(device.requests().size(), 0);
}

// Every test program raises its devices' lines (harness/test_program.cpp), and only those: a device
// started with the raise off runs as every other thread.
void TestSimulatedDevice::testPrograms_serveLinesAtRaisedPriority()
{
    // Other users may lack the right to raise a priority, so the check would fail for reasons
    // outside the simulator.
    if (::geteuid() != 0)
        QSKIP("only a process that may raise priorities (root here) raises its lines'");
    SimulatedDevice raised;
    QVERIFY(raised.start());
    // Polled, as the priority may be taken a moment after start() has returned.
    QTRY_VERIFY(raised.line_priority_raised());
    // And it serves its line as any other.
    RawHost host(raised.port_path());
    host.send("#ping?;\n");
    QCOMPARE(host.receive(), QByteArray("pong;\r\n"));

    // The switch is static and applies to devices started after it; the one already running is not
    // touched.
    SimulatedDevice::raise_line_priority(false);
    SimulatedDevice plain;
    const bool started = plain.start();
    // Turned on again before `started` is checked: a failing QVERIFY leaves the function at once,
    // and the tests after it would then run with the raise off.
    SimulatedDevice::raise_line_priority(true);
    QVERIFY(started);
    RawHost plain_host(plain.port_path());
    plain_host.send("#ping?;\n");
    // Answered, so its thread has long passed the point where it would have taken the priority.
    QCOMPARE(plain_host.receive(), QByteArray("pong;\r\n"));
    QVERIFY(!plain.line_priority_raised());
}

// The simulator needs no window, so the tests run on a core application and without a display.
QTEST_GUILESS_MAIN(TestSimulatedDevice)
#include "test_simulated_device.moc"
