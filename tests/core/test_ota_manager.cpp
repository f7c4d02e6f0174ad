/*
 * Exercises the firmware upload client against a simulated device on an in-process link, and
 * checks its checksums, frame builder and response parser against fixed bytes. The upload tests
 * each build their own LinkRig, script how the device answers through hooks or answer_frame, run
 * upload_firmware to its end, and then compare three records: the log lines, the progress values
 * and the requests the device read. The device works on its own thread, so a test waits for
 * requests or pauses briefly before it reads that last record. Data slots supply the rows, and the
 * slot of the same name without the suffix runs once for each.
 */
#include <QElapsedTimer>
#include <QtEndian>
#include <QtTest>

#include "link_rig.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>

namespace {

// Little-endian whatever the host's byte order, so 1024 becomes 00 04. The length is passed to
// QByteArray explicitly because the buffer has no terminator and may hold zero bytes, which would
// otherwise end the array early.
QByteArray u16le(quint16 value)
{
    char bytes[sizeof value];
    qToLittleEndian(value, bytes);
    return QByteArray(bytes, sizeof bytes);
}

QByteArray u32le(quint32 value)
{
    char bytes[sizeof value];
    qToLittleEndian(value, bytes);
    return QByteArray(bytes, sizeof bytes);
}

// Big-endian puts a checksum's bytes in the order its hex digits are written, so 0xCBF43926
// compares directly with fromHex("CBF43926").
QByteArray u32be(quint32 value)
{
    char bytes[sizeof value];
    qToBigEndian(value, bytes);
    return QByteArray(bytes, sizeof bytes);
}

// A non-repeating pattern, so a chunk sent at the wrong offset shows in the reassembled image.
QByteArray test_image(int size)
{
    QByteArray image(size, Qt::Uninitialized);
    // The i / 256 term matters: i * 7 alone repeats every 256 bytes, which would make all
    // 1024-byte chunks identical. With it, byte 0 is 0 and byte 1024 is (7168 + 4) & 0xFF = 4, so
    // swapped chunks are noticed.
    for (int i = 0; i < size; ++i)
        image[i] = char((i * 7 + i / 256) & 0xFF);
    return image;
}

// The complete log of an upload that succeeds, in order, so comparing the whole list also rules
// out additional lines. The CRC is padded to eight upper-case digits: a CRC of 0 reads 0x00000000.
QStringList success_lines(int size, quint32 crc)
{
    return {
        QStringLiteral("Firmware size: %1 bytes").arg(size),
        QStringLiteral("Firmware CRC32: 0x%1").arg(QString::number(crc, 16).toUpper().rightJustified(8, u'0')),
        QStringLiteral("Step 1/4: Initialize OTA"),
        QStringLiteral("Flash erased, ready for upload"),
        QStringLiteral("Step 2/4: Uploading firmware"),
        QStringLiteral("All chunks uploaded"),
        QStringLiteral("Step 3/4: Verifying firmware"),
        QStringLiteral("Verification OK"),
        QStringLiteral("Step 4/4: Applying firmware"),
        QStringLiteral("Firmware applied, device rebooting..."),
    };
}

// The value travels as one raw byte, so 150 and 255 can be sent as well as real percentages; the
// frame is 7 bytes long, 6 of header and 1 of payload.
QByteArray progress_frame(int percent)
{
    return reply::frame(OTA_RESP_PROGRESS, QByteArray(1, char(percent)));
}

// Records the upload's log lines without progress, running `action` when the line `line_text` comes.
void on_log_line(LinkRig &rig, const QString &line_text, std::function<void()> action)
{
    // The line is recorded before the action runs, so whatever the action provokes is logged after
    // it. The match is on the whole line, and an empty line_text therefore leaves a plain recorder
    // for uploads that log no empty line.
    rig.ota.set_callbacks({}, [&rig, line_text, action](const QString &line) {
        rig.ota_lines.append(line);
        if (line == line_text)
            action();
    });
}

} // namespace

// Qt Test runs the private slots as test functions and pairs each one with the slot of the same
// name ending in _data, where there is one. The class has no data members, so rows and tests share
// nothing through it and can be run singly.
class TestOtaManager : public QObject
{
    Q_OBJECT

private slots:
    void checksumsAndFrames_data();
    void checksumsAndFrames();
    void parseResponse_data();
    void parseResponse();

    void upload_data();
    void upload();
    void givenCrc_isTheOneAnnounced();
    void chunkAnswer_data();
    void chunkAnswer();
    void stepFailure_data();
    void stepFailure();
    void responseInPieces_isAssembled();
    void twoFramesInOneRead_secondDiscarded();
    void lateFrame_takenByNextRequest();
    void refusedBeforeSending_data();
    void refusedBeforeSending();
    void hangUpMidUpload_failsWithErrorText();
    void disconnectFromCallback_data();
    void disconnectFromCallback();
    void secondAnswerToLastChunk_doesNotPassForVerify();
    void flood_keepsAtMostOneFrameAndFailsAtTimeOut_data();
    void flood_keepsAtMostOneFrameAndFailsAtTimeOut();
    void afterVerifyOk_lineMustStayQuiet_data();
    void afterVerifyOk_lineMustStayQuiet();
    void staleOkBeforeInit_doesNotStartChunksEarly_data();
    void staleOkBeforeInit_doesNotStartChunksEarly();
    void chunkCallback_onceAfterEveryChunkExchange_data();
    void chunkCallback_onceAfterEveryChunkExchange();
    void cancel_endsEveryWaitAtOnce_data();
    void cancel_endsEveryWaitAtOnce();
    void cancel_stopsBeforeNextStepWithoutApply_data();
    void cancel_stopsBeforeNextStepWithoutApply();
};

// The expected bytes are written out rather than computed, so a change to a checksum or to the
// frame layout shows here. The layout is A5 5A, the code, the payload length as two little-endian
// bytes, the check byte, then the payload: INIT carries two 32-bit values and so has the length 08
// 00.
void TestOtaManager::checksumsAndFrames_data()
{
    QTest::addColumn<QByteArray>("actual");
    QTest::addColumn<QByteArray>("expected");

    const QByteArray digits("123456789");
    // The checksum is one byte, wrapped in a QByteArray so that it fits the same column as whole
    // frames.
    QTest::newRow("CRC-8 check value") << QByteArray(1, char(OTAManager::_calculate_crc8(digits)))
                                       << QByteArray::fromHex("F4");
    QTest::newRow("CRC-32 check value") << u32be(OTAManager::_calculate_crc32(digits))
                                        << QByteArray::fromHex("CBF43926");
    QTest::newRow("CRC-32 of empty image")
        << u32be(OTAManager::_calculate_crc32({})) << QByteArray::fromHex("00000000");
    QTest::newRow("VERIFY request") << OTAManager::_build_message(OTA_CMD_VERIFY)
                                    << QByteArray::fromHex("A55A030000C3");
    QTest::newRow("APPLY request") << OTAManager::_build_message(OTA_CMD_APPLY) << QByteArray::fromHex("A55A040000D5");
    QTest::newRow("INIT of empty image") << OTAManager::_build_message(OTA_CMD_INIT, u32le(0) + u32le(0))
                                         << QByteArray::fromHex("A55A010800BD0000000000000000");
    // A full chunk's payload is 4 bytes of offset, 2 of count and 1024 of data, 1030 in all or
    // 0x0406, which goes out as 06 04. Only the header is compared, as the payload is filler.
    QTest::newRow("full CHUNK header")
        << OTAManager::_build_message(OTA_CMD_CHUNK, QByteArray(1030, 'x')).left(OTA_HEADER_SIZE)
        << QByteArray::fromHex("A55A020604CA");
    QTest::newRow("OK response") << OTAManager::_build_message(OTA_RESP_OK) << QByteArray::fromHex("A55A80000075");
    QTest::newRow("PROGRESS 50 percent") << OTAManager::_build_message(OTA_RESP_PROGRESS, QByteArray(1, char(50)))
                                         << QByteArray::fromHex("A55A820100B632");
}

void TestOtaManager::checksumsAndFrames()
{
    QFETCH(QByteArray, actual);
    QFETCH(QByteArray, expected);
    // Comparing spaced hex text instead of raw arrays makes a mismatch readable byte by byte in
    // the test output.
    QCOMPARE(actual.toHex(' '), expected.toHex(' '));
}

// Rows that must not parse carry 0 and an empty payload only to fill their columns; the test does
// not compare them.
void TestOtaManager::parseResponse_data()
{
    QTest::addColumn<QByteArray>("buffer");
    QTest::addColumn<bool>("parsed");
    QTest::addColumn<int>("cmd");
    QTest::addColumn<QByteArray>("payload");

    const QByteArray ok2 = OTAManager::_build_message(OTA_RESP_OK, QByteArray::fromHex("0102"));
    // One byte short of the 6-byte header: the check byte is still to come, so there is nothing to
    // accept yet.
    QTest::newRow("five bytes with magic") << QByteArray::fromHex("A55A800000") << false << 0 << QByteArray();
    // The header announces 2 payload bytes and only 1 is there. The parser must report no frame
    // rather than a shortened one, as the rest may still be on its way.
    QTest::newRow("payload incomplete") << ok2.left(ok2.size() - 1) << false << 0 << QByteArray();
    QTest::newRow("payload complete") << ok2 << true << int(OTA_RESP_OK) << QByteArray::fromHex("0102");
    // The bytes behind the frame begin with a valid magic themselves. The parser must stop at the
    // length given in the first header and return only that frame.
    QTest::newRow("trailing bytes ignored")
        << ok2 + QByteArray::fromHex("A55A81000062FFFF") << true << int(OTA_RESP_OK) << QByteArray::fromHex("0102");
    // The magic has to stand at the very start of the buffer; the parser does not search for it
    // further on. The stray-byte row of stepFailure shows what this means for an upload.
    QTest::newRow("stray byte before frame") << QByteArray(1, '\0') + ok2 << false << 0 << QByteArray();
    QTest::newRow("wrong first magic") << QByteArray::fromHex("A45A80000075") << false << 0 << QByteArray();
    // The parser accepts any code whose frame is well formed; what an unlisted code means is left
    // to the step that waits for the answer.
    QTest::newRow("unlisted code") << OTAManager::_build_message(0x7F) << true << 0x7F << QByteArray();
    QByteArray bad_check = OTAManager::_build_message(OTA_RESP_OK);
    // Flips the lowest bit of the header's last byte and leaves the rest valid, so the check byte
    // alone can cause the rejection.
    bad_check[5] = char(bad_check.at(5) ^ 0x01);
    QTest::newRow("wrong check byte") << bad_check << false << 0 << QByteArray();
}

void TestOtaManager::parseResponse()
{
    QFETCH(QByteArray, buffer);
    QFETCH(bool, parsed);
    QFETCH(int, cmd);
    QFETCH(QByteArray, payload);

    const std::optional<OTAResponse> response = OTAManager::_parse_response(buffer);
    QCOMPARE(response.has_value(), parsed);
    // An empty optional must not be dereferenced, so code and payload are looked at only in rows
    // that expect a frame.
    if (parsed) {
        QCOMPARE(int(response->cmd), cmd);
        QCOMPARE(response->payload.toHex(' '), payload.toHex(' '));
    }
}

// Sizes around the chunk boundary: 0 bytes need no chunk at all, 1025 need a second chunk of a
// single byte, and 2048 must give two chunks without an empty third.
void TestOtaManager::upload_data()
{
    QTest::addColumn<int>("size");
    QTest::addColumn<bool>("callbacks");

    QTest::newRow("empty image") << 0 << true;
    QTest::newRow("one full chunk and one byte") << CHUNK_SIZE + 1 << true;
    QTest::newRow("exactly two chunks") << 2 * CHUNK_SIZE << true;
    QTest::newRow("no callbacks set") << CHUNK_SIZE + 1 << false;
}

void TestOtaManager::upload()
{
    QFETCH(int, size);
    QFETCH(bool, callbacks);

    LinkRig rig;
    QVERIFY(rig.start());
    // Called without arguments, this takes away the callbacks the rig filled its lists from, so
    // the upload has to run with none set.
    if (!callbacks)
        rig.ota.set_callbacks();
    const QByteArray image = test_image(size);
    const quint32 crc = OTAManager::_calculate_crc32(image);
    // Rounds up: 1025 bytes give (1025 + 1023) / 1024 = 2, 2048 give 2, and 0 gives 0.
    const int chunks = (size + CHUNK_SIZE - 1) / CHUNK_SIZE;

    QVERIFY(rig.ota.upload_firmware(image));

    // The 3 are INIT, VERIFY and APPLY. The device may still be reading the APPLY when
    // upload_firmware returns, so the requests are not read before they have all arrived.
    QVERIFY(rig.device.wait_for_requests(chunks + 3, 2000));
    const QList<Request> frames = frame_requests(rig.device);
    QCOMPARE(frames.size(), chunks + 3);
    for (const Request &frame : frames)
        QVERIFY(frame.check_ok);

    QCOMPARE(int(frames.first().cmd), int(OTA_CMD_INIT));
    // INIT announces the image size and then its CRC-32, both little-endian, before any chunk is
    // sent.
    QCOMPARE(frames.first().payload.toHex(' '), (u32le(size) + u32le(crc)).toHex(' '));
    for (int i = 0; i < chunks; ++i) {
        const Request &chunk = frames.at(1 + i);
        const int offset = i * CHUNK_SIZE;
        // The last chunk carries just the remainder: for 1025 bytes, chunk 1 starts at 1024 and
        // has min(1024, 1) = 1 byte.
        const int count = qMin(CHUNK_SIZE, size - offset);
        QCOMPARE(int(chunk.cmd), int(OTA_CMD_CHUNK));
        // Six bytes come before the data: the offset in four and the count in two. The second
        // chunk of a 1025-byte image starts with 00 04 00 00 01 00.
        QCOMPARE(chunk.payload.left(6).toHex(' '), (u32le(offset) + u16le(count)).toHex(' '));
        QCOMPARE(chunk.payload.mid(6), image.mid(offset, count));
    }
    QCOMPARE(int(frames.at(chunks + 1).cmd), int(OTA_CMD_VERIFY));
    QCOMPARE(int(frames.at(chunks + 2).cmd), int(OTA_CMD_APPLY));
    QVERIFY(frames.at(chunks + 1).payload.isEmpty());
    QVERIFY(frames.at(chunks + 2).payload.isEmpty());
    // The frames were checked one by one above; this compares what the simulated receiver put
    // together from them.
    QCOMPARE(rig.device.received_image(), image);
    QVERIFY(rig.device.applied());

    if (callbacks) {
        QCOMPARE(rig.ota_lines, success_lines(size, crc));
        // One report per chunk, as the device's receiver sends PROGRESS for every chunk.
        QCOMPARE(rig.progress.size(), chunks);
        // An empty image sends no chunk and gets no report, and last() must not be called on an
        // empty list.
        if (chunks > 0)
            QCOMPARE(rig.progress.last(), 100);
    } else {
        QVERIFY(rig.ota_lines.isEmpty());
        QVERIFY(rig.progress.isEmpty());
    }
}

void TestOtaManager::givenCrc_isTheOneAnnounced()
{
    // A caller that sends one image to several devices computes its CRC-32 once and passes it;
    // a wrong one shows that it is taken as given.
    LinkRig rig;
    QVERIFY(rig.start());
    const QByteArray image = test_image(CHUNK_SIZE + 1);
    // The complement differs from the true CRC in every bit, so it cannot match the image by
    // chance.
    const quint32 given = ~OTAManager::_calculate_crc32(image);

    QVERIFY(!rig.ota.upload_firmware(image, given));
    // Only the size and CRC lines are compared, since the upload fails later and never logs the
    // rest of the list.
    QCOMPARE(rig.ota_lines.mid(0, 2), success_lines(image.size(), given).mid(0, 2));
    // The INIT payload has to carry the given value too; a client that logged it but sent a
    // computed one would pass the line check above.
    QCOMPARE(frame_requests(rig.device).first().payload.toHex(' '), (u32le(image.size()) + u32le(given)).toHex(' '));
    QCOMPARE(rig.ota_lines.last(), QStringLiteral("ERROR: Verification failed"));
    QVERIFY(!rig.device.applied());
}

// The same answer is given to both chunks, so an accepted percentage is expected twice. Unlike
// INIT and VERIFY, a chunk is satisfied by any well-formed frame, even ERROR: the answer's code
// only decides whether progress is reported.
void TestOtaManager::chunkAnswer_data()
{
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<QList<int>>("progress");

    QTest::newRow("ERROR goes on without progress") << reply::frame(OTA_RESP_ERROR) << QList<int>{};
    QTest::newRow("OK goes on without progress") << reply::frame(OTA_RESP_OK) << QList<int>{};
    QTest::newRow("PROGRESS without payload") << reply::frame(OTA_RESP_PROGRESS) << QList<int>{};
    QTest::newRow("PROGRESS 150 passed unclamped") << progress_frame(150) << QList<int>{150, 150};
    // Read as a signed char, this byte would be reported as -1.
    QTest::newRow("PROGRESS 255 stays unsigned") << progress_frame(255) << QList<int>{255, 255};
    QTest::newRow("PROGRESS extra bytes ignored")
        << reply::frame(OTA_RESP_PROGRESS, QByteArray::fromHex("07FF")) << QList<int>{7, 7};
    // The payload byte 9 must not turn up as progress, because the code is not PROGRESS.
    QTest::newRow("unlisted code goes on") << reply::frame(0x7F, QByteArray(1, char(9))) << QList<int>{};
}

void TestOtaManager::chunkAnswer()
{
    QFETCH(QByteArray, answer);
    QFETCH(QList<int>, progress);

    LinkRig rig;
    QVERIFY(rig.start());
    // The hook sees each request before the simulated device does, and model() yields the device's
    // own answer. Returning without calling it keeps the request from the receiver. The answer is
    // captured by value, since the hook runs on the device's thread.
    rig.device.set_hook([answer](const Request &request, int, const SimulatedDevice::ModelCall &model) -> Reply {
        if (request.kind == Request::Frame && request.cmd == OTA_CMD_CHUNK)
            return reply::bytes(answer);
        // The receiver saw no chunk, so its own VERIFY would refuse.
        if (request.kind == Request::Frame && request.cmd == OTA_CMD_VERIFY)
            return reply::bytes(reply::frame(OTA_RESP_OK));
        return model();
    });
    const QByteArray image = test_image(2 * CHUNK_SIZE);

    QVERIFY(rig.ota.upload_firmware(image));
    QCOMPARE(rig.progress, progress);
    QCOMPARE(rig.ota_lines, success_lines(image.size(), OTAManager::_calculate_crc32(image)));
    QVERIFY(rig.device.wait_for_requests(5, 2000));
    // Shows that the chunks were neither repeated nor skipped whatever they were answered with,
    // and that APPLY came last.
    QCOMPARE(frame_codes(rig.device),
             (QList<int>{OTA_CMD_INIT, OTA_CMD_CHUNK, OTA_CMD_CHUNK, OTA_CMD_VERIFY, OTA_CMD_APPLY}));
}

// The occurrence counts the requests of one code from 0, so CHUNK with 1 means the second chunk.
// The min_ms column is the step's time-out where no acceptable frame comes, and 0 where the answer
// itself ends the step.
void TestOtaManager::stepFailure_data()
{
    QTest::addColumn<int>("cmd");
    QTest::addColumn<int>("occurrence");
    QTest::addColumn<QByteArray>("answer"); // empty: silence
    QTest::addColumn<QString>("last_line");
    QTest::addColumn<int>("min_ms");

    QTest::newRow("INIT answered PROGRESS") << int(OTA_CMD_INIT) << 0 << progress_frame(0) << "ERROR: INIT failed" << 0;
    QTest::newRow("INIT answered ERROR") << int(OTA_CMD_INIT) << 0 << reply::frame(OTA_RESP_ERROR)
                                         << "ERROR: INIT failed" << 0;
    QTest::newRow("VERIFY answered ERROR")
        << int(OTA_CMD_VERIFY) << 0 << reply::frame(OTA_RESP_ERROR) << "ERROR: Verification failed" << 0;
    QTest::newRow("silent first chunk times out")
        << int(OTA_CMD_CHUNK) << 0 << QByteArray() << "ERROR: CHUNK failed at offset 0" << 2000;
    // A valid frame follows the zero byte, but the parser wants the magic at the start of the
    // buffer. The answer is never recognised, and the chunk at offset 1 * 1024 runs into its
    // time-out.
    QTest::newRow("stray byte before second chunk's answer")
        << int(OTA_CMD_CHUNK) << 1 << QByteArray(1, '\0') + progress_frame(50) << "ERROR: CHUNK failed at offset 1024"
        << 2000;
    // The last argument makes a frame whose check byte is wrong. Such a frame is not taken as a
    // refusal; it counts as no answer, so the full 2 s pass.
    QTest::newRow("wrong check byte on chunk answer")
        << int(OTA_CMD_CHUNK) << 0 << reply::frame(OTA_RESP_PROGRESS, QByteArray(1, char(50)), false)
        << "ERROR: CHUNK failed at offset 0" << 2000;
    QTest::newRow("silent VERIFY times out")
        << int(OTA_CMD_VERIFY) << 0 << QByteArray() << "ERROR: Verification failed" << 5000;
}

void TestOtaManager::stepFailure()
{
    QFETCH(int, cmd);
    QFETCH(int, occurrence);
    QFETCH(QByteArray, answer);
    QFETCH(QString, last_line);
    QFETCH(int, min_ms);

    LinkRig rig;
    QVERIFY(rig.start());
    rig.answer_frame(quint8(cmd), occurrence, answer.isEmpty() ? reply::silence() : reply::bytes(answer));
    // Three chunks, so there is still one left to send after a failure at the first or second.
    const QByteArray image = test_image(3 * CHUNK_SIZE);

    QElapsedTimer clock;
    clock.start();
    QVERIFY(!rig.ota.upload_firmware(image));

    QCOMPARE(rig.ota_lines.last(), last_line);
    // The failure has to be reported exactly once, not by the step and again by the upload around
    // it.
    QCOMPARE(rig.ota_lines.count(last_line), 1);
    QVERIFY(!rig.ota_lines.contains(QStringLiteral("Step 4/4: Applying firmware")));
    // Time-outs are honoured, not cut short; the upper bound only catches a hang.
    QVERIFY2(clock.elapsed() >= min_ms, qPrintable(QString::number(clock.elapsed())));
    QVERIFY(clock.elapsed() < min_ms + 10000);

    // Nothing is sent after the failing request, and APPLY never.
    QTest::qWait(100);
    const QList<int> codes = frame_codes(rig.device);
    QCOMPARE(codes.last(), cmd);
    // Also rules out a retry: with occurrence 1 the device must have seen exactly two chunks, the
    // second being the one that failed.
    QCOMPARE(codes.count(cmd), occurrence + 1);
    QVERIFY(!codes.contains(OTA_CMD_APPLY));
    QVERIFY(!rig.device.applied());
}

void TestOtaManager::responseInPieces_isAssembled()
{
    LinkRig rig;
    QVERIFY(rig.start());
    // Header split from its payload, the last piece well after the first poll.
    rig.answer_frame(OTA_CMD_CHUNK, 0, reply::bursts(progress_frame(42), 3, 150), true);
    const QByteArray image = test_image(CHUNK_SIZE);

    QVERIFY(rig.ota.upload_firmware(image));
    // A single report of 42 shows that the pieces were joined into one answer, and that no piece
    // was taken for an answer of its own.
    QCOMPARE(rig.progress, QList<int>{42});
    QCOMPARE(rig.ota_lines, success_lines(image.size(), OTAManager::_calculate_crc32(image)));
}

void TestOtaManager::twoFramesInOneRead_secondDiscarded()
{
    LinkRig rig;
    QVERIFY(rig.start());
    // Neither chunk reaches the simulated receiver, whose own VERIFY would then refuse, so VERIFY
    // is answered with OK here.
    rig.device.set_hook([](const Request &request, int index, const SimulatedDevice::ModelCall &model) -> Reply {
        if (request.kind == Request::Frame && request.cmd == OTA_CMD_VERIFY)
            return reply::bytes(reply::frame(OTA_RESP_OK));
        if (request.kind != Request::Frame || request.cmd != OTA_CMD_CHUNK)
            return model();
        // Requests: 0 INIT, 1 first chunk, 2 second chunk.
        if (index == 1)
            return reply::bytes(progress_frame(10) + progress_frame(20));
        // The 100 ms delay leaves a leftover frame time to be picked up first: if 20 were still
        // buffered, it would be there well before 30.
        return reply::bytes(progress_frame(30), 100);
    });

    QVERIFY(rig.ota.upload_firmware(test_image(2 * CHUNK_SIZE)));
    // Had the extra frame stayed, the second chunk would have taken it and reported 20.
    QCOMPARE(rig.progress, (QList<int>{10, 30}));
}

// Pins down that _send_command alone does not tell whose answer it reads: it takes the first frame
// on the line. The tests with stale answers further down show how upload_firmware copes with that.
void TestOtaManager::lateFrame_takenByNextRequest()
{
    LinkRig rig;
    QVERIFY(rig.start());
    rig.device.script(
        {reply::bytes(reply::frame(OTA_RESP_OK, "late"), 700), reply::bytes(reply::frame(OTA_RESP_ERROR), 0)});

    // The answer takes 700 ms and the wait ends after 400, so it arrives about 300 ms after the
    // request was given up.
    QVERIFY(!rig.ota._send_command(OTA_CMD_VERIFY, {}, 0.4).has_value());
    // Waits for the whole late frame, 6 bytes of header and the 4 of "late", so that it surely
    // lies ahead of the second request's answer.
    QTRY_VERIFY(rig.serial.bytes_waiting() >= OTA_HEADER_SIZE + 4);
    const std::optional<OTAResponse> next = rig.ota._send_command(OTA_CMD_VERIFY, {}, 1.0);
    QVERIFY(next.has_value());
    // The second request was answered with ERROR at once, yet the result is the OK left over from
    // the first.
    QCOMPARE(int(next->cmd), int(OTA_RESP_OK));
    QCOMPARE(next->payload, QByteArray("late"));
}

void TestOtaManager::refusedBeforeSending_data()
{
    QTest::addColumn<bool>("connected");
    // qsizetype rather than int, because 4 GiB does not fit in an int.
    QTest::addColumn<qsizetype>("size");
    QTest::addColumn<QString>("line");

    QTest::newRow("not connected") << false << qsizetype(16) << "Error: Not connected";
    // 4 GiB cannot be described by the 32-bit size field.
    QTest::newRow("image of 4 GiB") << true << (qsizetype(1) << 32) << "ERROR: Firmware too large";
}

void TestOtaManager::refusedBeforeSending()
{
    QFETCH(bool, connected);
    QFETCH(qsizetype, size);
    QFETCH(QString, line);

    LinkRig rig;
    QVERIFY(rig.start());
    if (!connected)
        rig.serial.disconnect();
    // Uninitialized commits no memory as long as nobody reads it.
    const QByteArray image(size, Qt::Uninitialized);

    // The size has to be refused before the CRC is computed, as that would read all 4 GiB of the
    // uninitialised array.
    QVERIFY(!rig.ota.upload_firmware(image));
    // Exactly one line: the refusal comes before even the size and CRC are logged.
    QCOMPARE(rig.ota_lines, QStringList{line});
    QTest::qWait(100);
    QVERIFY(rig.device.requests().isEmpty());
}

void TestOtaManager::hangUpMidUpload_failsWithErrorText()
{
    LinkRig rig;
    QVERIFY(rig.start());
    rig.answer_frame(OTA_CMD_CHUNK, 1, reply::hang_up());

    // Starts as true, so only a real return of false can satisfy the check below.
    bool result = true;
    try {
        result = rig.ota.upload_firmware(test_image(3 * CHUNK_SIZE));
    } catch (...) {
        QFAIL("upload_firmware let an exception escape");
    }
    QVERIFY(!result);
    const QString last = rig.ota_lines.last();
    // The prefix "ERROR: " is 7 characters long, so a longer line means that some text about the
    // cause follows it.
    QVERIFY2(last.startsWith(QLatin1String("ERROR: ")) && last.size() > 7, qPrintable(last));
    // A lost link must be told apart from a chunk that simply got no answer, which logs the CHUNK
    // line with its offset.
    QVERIFY2(!last.startsWith(QLatin1String("ERROR: CHUNK failed")), qPrintable(last));
    QVERIFY(!rig.ota_lines.contains(QStringLiteral("All chunks uploaded")));
}

// Each row closes the link at the line logged just before a step, and the codes column lists the
// requests sent up to then. The step itself must not reach the device.
void TestOtaManager::disconnectFromCallback_data()
{
    QTest::addColumn<QString>("at_line");
    QTest::addColumn<QString>("last_line");
    QTest::addColumn<QList<int>>("codes");

    QTest::newRow("before chunks") << "Step 2/4: Uploading firmware"
                                   << "ERROR: CHUNK failed at offset 0" << QList<int>{OTA_CMD_INIT};
    QTest::newRow("before VERIFY") << "Step 3/4: Verifying firmware"
                                   << "ERROR: Verification failed" << QList<int>{OTA_CMD_INIT, OTA_CMD_CHUNK};
    // APPLY due on a closed link: no line of its own.
    QTest::newRow("before APPLY") << "Step 4/4: Applying firmware"
                                  << "Step 4/4: Applying firmware"
                                  << QList<int>{OTA_CMD_INIT, OTA_CMD_CHUNK, OTA_CMD_VERIFY};
}

void TestOtaManager::disconnectFromCallback()
{
    QFETCH(QString, at_line);
    QFETCH(QString, last_line);
    QFETCH(QList<int>, codes);

    LinkRig rig;
    QVERIFY(rig.start());
    // Closes the link from inside the upload's own log callback, so the client finds it gone when
    // it goes on to the next request.
    on_log_line(rig, at_line, [&rig] { rig.serial.disconnect(); });

    QElapsedTimer clock;
    clock.start();
    QVERIFY(!rig.ota.upload_firmware(test_image(CHUNK_SIZE)));
    // The closed link is not polled until the step's time-out (2 s for the chunk, plus the 0.5 s
    // of quiet line and INIT before it); the row before APPLY has 1.7 s of fixed waits.
    QVERIFY2(clock.elapsed() < 2000, qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(rig.ota_lines.last(), last_line);
    QTest::qWait(100);
    QCOMPARE(frame_codes(rig.device), codes);
    QVERIFY(!rig.device.applied());
}

void TestOtaManager::secondAnswerToLastChunk_doesNotPassForVerify()
{
    LinkRig rig;
    QVERIFY(rig.start());
    // The last chunk is answered twice, the stale OK after the first answer was taken; the device
    // then takes its time to check the image and refuses it.
    rig.device.set_hook([](const Request &request, int index, const SimulatedDevice::ModelCall &model) {
        // Requests are counted from 0 by index, and the delays within a Reply count from the part
        // before. If VERIFY went out right after the last chunk's first answer, the stale OK at
        // 300 ms would arrive ahead of the refusal at 500 ms and the bad image would be applied.
        if (request.kind != Request::Frame)
            return model();
        // Requests: 0 INIT, 1 and 2 the chunks, 3 VERIFY.
        if (index == 2)
            return Reply{{0, progress_frame(100), false}, {300, reply::frame(OTA_RESP_OK), false}};
        if (request.cmd == OTA_CMD_VERIFY)
            return reply::bytes(reply::frame(OTA_RESP_ERROR), 500);
        return model();
    });

    QVERIFY(!rig.ota.upload_firmware(test_image(2 * CHUNK_SIZE)));
    QCOMPARE(rig.ota_lines.last(), QStringLiteral("ERROR: Verification failed"));
    QTest::qWait(100);
    QCOMPARE(frame_codes(rig.device), (QList<int>{OTA_CMD_INIT, OTA_CMD_CHUNK, OTA_CMD_CHUNK, OTA_CMD_VERIFY}));
    QVERIFY(!rig.device.applied());
}

// Lets the pace be stored in a test table column and fetched again by QFETCH. The macro has to
// stand at global scope, ahead of the first use in a table.
Q_DECLARE_METATYPE(OTAManager::Pace)

void TestOtaManager::flood_keepsAtMostOneFrameAndFailsAtTimeOut_data()
{
    // A device that floods instead of answering: the step fails at its own time-out, and the
    // client keeps no more than the longest frame of it, however much comes.
    QTest::addColumn<int>("cmd");
    QTest::addColumn<Reply>("answer");
    QTest::addColumn<QString>("failure");
    QTest::addColumn<int>("timeout_ms");
    // 8 << 20 is 8388608 bytes, or 8 MiB, far more than one frame can hold.
    constexpr int FLOOD = 8 << 20;
    QTest::newRow("chunk") << int(OTA_CMD_CHUNK) << reply::flood(FLOOD) << "ERROR: CHUNK failed at offset 0" << 2000;
    // Bytes that are no frame keep the window after the OK open until its 2 s are up: sent for
    // longer than that, however fast the client reads.
    Reply lasting_flood = reply::bytes(reply::frame(OTA_RESP_OK));
    // 150 parts, each 20 ms after the one before, stretch the flood over 3 s and so past the 2 s
    // window. Each part is 8 MiB / 128 = 64 KiB.
    for (int at = 0; at < 3000; at += 20)
        lasting_flood.append({20, reply::flood(FLOOD / 128).constFirst().bytes, false});
    QTest::newRow("after VERIFY's OK") << int(OTA_CMD_VERIFY) << lasting_flood << "ERROR: Verification failed" << 2000;
}

void TestOtaManager::flood_keepsAtMostOneFrameAndFailsAtTimeOut()
{
    QFETCH(int, cmd);
    QFETCH(Reply, answer);
    QFETCH(QString, failure);
    QFETCH(int, timeout_ms);

    LinkRig rig;
    QVERIFY(rig.start());
    rig.answer_frame(quint8(cmd), 0, answer, cmd == OTA_CMD_CHUNK);
    QElapsedTimer clock;
    // The clock starts at the line logged as the step begins, so the time spent on INIT, and on
    // the chunk in the VERIFY row, is not counted.
    on_log_line(rig, cmd == OTA_CMD_CHUNK ? "Step 2/4: Uploading firmware" : "Step 3/4: Verifying firmware",
                [&clock] { clock.start(); });

    QVERIFY(!rig.ota.upload_firmware(test_image(CHUNK_SIZE)));
    const qint64 elapsed = clock.elapsed();
    QCOMPARE(rig.ota_lines.last(), failure);
    // The 50 ms are tolerance for timers: a 2000 ms time-out may measure as little as 1950.
    QVERIFY2(elapsed >= timeout_ms - 50, qPrintable(QString::number(elapsed)));
    if (cmd == OTA_CMD_CHUNK) {
        // The exchange's buffer filled to the longest frame and took no more.
        QCOMPARE(rig.ota.largest_receive_buffer(), qsizetype(OTA_MAX_FRAME_SIZE));
    } else {
        QVERIFY2(rig.ota.largest_receive_buffer() <= OTA_MAX_FRAME_SIZE,
                 qPrintable(QString::number(rig.ota.largest_receive_buffer())));
    }
    QVERIFY(!rig.device.applied());
}

void TestOtaManager::afterVerifyOk_lineMustStayQuiet_data()
{
    // Two chunks; the second one's answers and VERIFY's, as the device sends them.
    QTest::addColumn<Reply>("last_chunk");
    QTest::addColumn<Reply>("verify");
    QTest::addColumn<OTAManager::Pace>("pace");
    QTest::addColumn<bool>("ok");
    const QByteArray ok = reply::frame(OTA_RESP_OK);
    const QByteArray error = reply::frame(OTA_RESP_ERROR);
    const Reply progress = reply::bytes(progress_frame(100));
    // The rows in this loop run at both paces; the name part is appended to the row title to tell
    // them apart.
    for (const auto &[name, pace] :
         {std::pair{"", OTAManager::PROTOCOL_PACE}, std::pair{", fast", OTAManager::FAST_PACE}}) {
        // The stale OK lands after the pace's quiet line before VERIFY, and is taken for VERIFY's
        // answer; the device's own, a refusal, follows.
        const int late_ms = qRound(pace.line_quiet * 1000) + 300;
        // The delay follows the pace: a quiet time of 0.5 s, for example, would give 500 + 300 =
        // 800 ms. The stale OK then comes some 300 ms after VERIFY went out, ahead of the refusal
        // that takes at least 400.
        const Reply duplicate_late{{0, progress_frame(100), false}, {late_ms, ok, false}};
        QTest::addRow("duplicate OK %d ms late, the refusal after it%s", late_ms, name)
            << duplicate_late << reply::bytes(error, 400) << pace << false;
        // Both frames come in one piece, so the refusal may already be in the buffer when the OK
        // is parsed. Here it must not be dropped as trailing bytes, as happens to a second frame
        // after a chunk's answer.
        QTest::addRow("a second frame in the same read as the OK%s", name)
            << progress << reply::bytes(ok + error) << pace << false;
    }
    // The 6-byte ERROR frame is cut into 3 and 3. Neither half is a frame alone, so the client has
    // to keep and join what it reads after the OK.
    QTest::newRow("a frame in pieces after the OK")
        << progress << Reply{{0, ok, false}, {100, error.left(3), false}, {100, error.mid(3), false}}
        << OTAManager::PROTOCOL_PACE << false;
    Reply chatter = reply::bytes(ok);
    // 30 bytes at 100 ms intervals take 3 s, which outlasts the 2 s window without ever forming a
    // frame.
    for (int i = 0; i < 30; ++i)
        chatter.append({100, "x", false});
    QTest::newRow("bytes that are no frame, for longer than 2 s")
        << progress << chatter << OTAManager::PROTOCOL_PACE << false;
    // Ends in A5, the first magic byte, so it looks like the start of a frame. As nothing follows,
    // the line counts as quiet and the upload may go on.
    QTest::newRow("bytes that are no frame, then quiet")
        << progress << Reply{{0, ok, false}, {200, "junk\xA5", false}} << OTAManager::PROTOCOL_PACE << true;
    QTest::newRow("the OK alone") << progress << reply::bytes(ok) << OTAManager::PROTOCOL_PACE << true;
}

void TestOtaManager::afterVerifyOk_lineMustStayQuiet()
{
    QFETCH(Reply, last_chunk);
    QFETCH(Reply, verify);
    QFETCH(OTAManager::Pace, pace);
    QFETCH(bool, ok);

    LinkRig rig;
    QVERIFY(rig.start());
    rig.ota.pace = pace;
    // The last chunk and VERIFY are answered from the row without asking the simulated receiver,
    // so its own state has no influence on the result.
    rig.device.set_hook([=](const Request &request, int index, const SimulatedDevice::ModelCall &model) {
        if (request.kind != Request::Frame)
            return model();
        // Requests: 0 INIT, 1 and 2 the chunks, 3 VERIFY.
        if (index == 2)
            return last_chunk;
        if (request.cmd == OTA_CMD_VERIFY)
            return verify;
        return model();
    });
    const QByteArray image = test_image(2 * CHUNK_SIZE);

    QCOMPARE(rig.ota.upload_firmware(image), ok);
    if (ok) {
        QCOMPARE(rig.ota_lines, success_lines(image.size(), OTAManager::_calculate_crc32(image)));
        // The device reads the APPLY on its own thread.
        QTRY_COMPARE(frame_codes(rig.device).last(), int(OTA_CMD_APPLY));
        return;
    }
    // Nothing goes out after the failure, APPLY least of all.
    QTest::qWait(100);
    // Two lines are expected at the end: the reason first, then the general failure of the step.
    QCOMPARE(rig.ota_lines.mid(rig.ota_lines.size() - 2),
             (QStringList{"ERROR: Another answer followed VERIFY's OK", "ERROR: Verification failed"}));
    QVERIFY(!rig.ota_lines.contains("Verification OK"));
    QCOMPARE(frame_codes(rig.device), (QList<int>{OTA_CMD_INIT, OTA_CMD_CHUNK, OTA_CMD_CHUNK, OTA_CMD_VERIFY}));
}

void TestOtaManager::staleOkBeforeInit_doesNotStartChunksEarly_data()
{
    // Together the rows cover both moments a stale answer can come: before the upload looks at the
    // line, and while it is already waiting for quiet.
    QTest::addColumn<bool>("already_waiting");
    QTest::addColumn<int>("stale_delay_ms");
    QTest::newRow("stale OK waiting when the upload starts") << true << 0;
    // Lands after the first look at the line found it empty.
    QTest::newRow("stale OK still on its way") << false << 150;
}

void TestOtaManager::staleOkBeforeInit_doesNotStartChunksEarly()
{
    QFETCH(bool, already_waiting);
    QFETCH(int, stale_delay_ms);
    // The device takes this long to erase before it answers INIT.
    constexpr int ERASE_MS = 800;

    LinkRig rig;
    QVERIFY(rig.start());
    // Written on the device's thread and read by the test, hence atomic; -1 means that the request
    // has not been seen.
    struct Times
    {
        std::atomic<qint64> init{-1};
        std::atomic<qint64> first_chunk{-1};
    };
    // Shared with the hook, which is owned by the rig. The rig is declared first and so destroyed
    // last, and the hook may still run after this function's own pointer is gone.
    auto times = std::make_shared<Times>();
    QElapsedTimer clock;
    clock.start();
    // The timer is captured by value after its start, so the copy measures from the same moment.
    rig.device.set_hook([times, clock](const Request &request, int, const SimulatedDevice::ModelCall &model) {
        if (request.kind != Request::Frame)
            return model();
        if (request.cmd == OTA_CMD_INIT) {
            times->init = clock.elapsed();
            // The model handles INIT at once and only its answer is held back for 800 ms, as the
            // moment of arrival was noted just before.
            return reply::delayed(model(), ERASE_MS);
        }
        if (request.cmd == OTA_CMD_CHUNK) {
            qint64 none = -1;
            // Stores the time only while the value is still -1, so later chunks cannot overwrite
            // the first. A failed exchange writes the current value into none, which is why it is
            // set anew on each call.
            times->first_chunk.compare_exchange_strong(none, clock.elapsed());
        }
        return model();
    });
    // A late answer of an earlier exchange.
    rig.device.script({reply::bytes(reply::frame(OTA_RESP_OK), stale_delay_ms)});
    // A text request, not a frame, serves to draw the scripted OK onto the line; nobody reads it,
    // so it is left over when the upload begins.
    rig.serial.write("#ping?;\n");
    if (already_waiting)
        QTRY_VERIFY(rig.serial.bytes_waiting() > 0);

    QVERIFY(rig.ota.upload_firmware(test_image(CHUNK_SIZE)));
    QVERIFY(times->init >= 0 && times->first_chunk >= 0);
    const qint64 gap = times->first_chunk - times->init;
    // If the stale OK passed for INIT's answer, the first chunk would go out while the device is
    // still erasing, and the gap would fall below 800 ms.
    QVERIFY2(gap >= ERASE_MS, qPrintable(QStringLiteral("first chunk %1 ms after INIT").arg(gap)));
    QCOMPARE(rig.ota_lines, success_lines(CHUNK_SIZE, OTAManager::_calculate_crc32(test_image(CHUNK_SIZE))));
}

void TestOtaManager::chunkCallback_onceAfterEveryChunkExchange_data()
{
    QTest::addColumn<bool>("last_chunk_answered");
    QTest::newRow("chunks acknowledged with OK") << true;
    QTest::newRow("last chunk unanswered") << false;
}

void TestOtaManager::chunkCallback_onceAfterEveryChunkExchange()
{
    QFETCH(bool, last_chunk_answered);
    constexpr int CHUNKS = 3;

    LinkRig rig;
    QVERIFY(rig.start());
    rig.device.set_hook([last_chunk_answered](const Request &request, int index,
                                              const SimulatedDevice::ModelCall &model) {
        if (request.kind != Request::Frame || request.cmd == OTA_CMD_INIT)
            return model();
        // INIT has index 0 and the chunks 1 to 3, so index == CHUNKS picks out the last chunk.
        if (request.cmd == OTA_CMD_CHUNK)
            return index == CHUNKS && !last_chunk_answered ? reply::silence() : reply::bytes(reply::frame(OTA_RESP_OK));
        // VERIFY and APPLY get a plain OK, because the chunks never reached the simulated
        // receiver.
        return reply::bytes(reply::frame(OTA_RESP_OK));
    });
    // How many chunks the device had read at each call.
    QList<int> chunks_seen;
    rig.ota.chunk_callback = [&] { chunks_seen.append(frame_codes(rig.device).count(OTA_CMD_CHUNK)); };

    QCOMPARE(rig.ota.upload_firmware(test_image(CHUNKS * CHUNK_SIZE)), last_chunk_answered);
    // The same counts hold in both rows: the callback also runs after the exchange that timed out,
    // and never before the device has read the chunk concerned.
    QCOMPARE(chunks_seen, (QList<int>{1, 2, 3}));
    QVERIFY(rig.progress.isEmpty());
    // The third chunk starts at 2 * 1024 = 2048.
    if (!last_chunk_answered)
        QCOMPARE(rig.ota_lines.last(), QStringLiteral("ERROR: CHUNK failed at offset 2048"));
}

void TestOtaManager::cancel_endsEveryWaitAtOnce_data()
{
    // The wait is entered with the occurrence-th request of this code (-1: none, the quiet line
    // before INIT; for VERIFY, the quiet window after its OK); the cancel comes 200 ms into it,
    // far from the wait's own end.
    QTest::addColumn<int>("cmd");
    QTest::addColumn<int>("occurrence");
    QTest::addColumn<QList<int>>("codes");
    QTest::addColumn<OTAManager::Pace>("pace");
    // At the fast pace an exchange blocks on the line for the whole of its time-out.
    for (const auto &[name, pace] :
         {std::pair{"", OTAManager::PROTOCOL_PACE}, std::pair{", fast", OTAManager::FAST_PACE}}) {
        QTest::addRow("INIT's 15 s%s", name) << int(OTA_CMD_INIT) << 0 << QList<int>{OTA_CMD_INIT} << pace;
        QTest::addRow("a chunk's 2 s%s", name)
            << int(OTA_CMD_CHUNK) << 1 << QList<int>{OTA_CMD_INIT, OTA_CMD_CHUNK, OTA_CMD_CHUNK} << pace;
        QTest::addRow("VERIFY's 5 s%s", name)
            << int(OTA_CMD_VERIFY) << 0 << QList<int>{OTA_CMD_INIT, OTA_CMD_CHUNK, OTA_CMD_CHUNK, OTA_CMD_VERIFY}
            << pace;
    }
    // With -1 as the code there is no request to wait for: the cancel comes 200 ms after the
    // start, and the empty list demands that not even INIT is sent.
    QTest::newRow("the quiet line before INIT, device talking") << -1 << 0 << QList<int>{} << OTAManager::PROTOCOL_PACE;
    QTest::newRow("the quiet window after VERIFY's OK, device talking")
        << int(OTA_CMD_VERIFY) << -1 << QList<int>{OTA_CMD_INIT, OTA_CMD_CHUNK, OTA_CMD_CHUNK, OTA_CMD_VERIFY}
        << OTAManager::PROTOCOL_PACE;
}

void TestOtaManager::cancel_endsEveryWaitAtOnce()
{
    QFETCH(int, cmd);
    QFETCH(int, occurrence);
    QFETCH(QList<int>, codes);
    QFETCH(OTAManager::Pace, pace);
    constexpr int CANCEL_INTO_WAIT_MS = 200;
    // Far below the shortest wait here (a chunk's 2 s), and generous for a loaded machine.
    constexpr qint64 ENDS_WITHIN_MS = 1000;

    LinkRig rig;
    QVERIFY(rig.start());
    rig.ota.pace = pace;
    if (cmd == OTA_CMD_VERIFY && occurrence < 0) {
        // Its OK, then junk that keeps the window open.
        Reply talking = reply::bytes(reply::frame(OTA_RESP_OK));
        // 100 bytes at 30 ms intervals keep the line busy for 3 s, longer than the 2 s window, so
        // only the cancel can end it early.
        for (int i = 0; i < 100; ++i)
            talking.append({30, "x", false});
        rig.answer_frame(quint8(cmd), 0, talking);
        // The -1 has done its work as a marker; from here the canceller needs the real count,
        // which is the first VERIFY.
        occurrence = 0;
    } else if (cmd >= 0) {
        rig.answer_frame(quint8(cmd), occurrence, reply::silence());
    }
    // Only the row without a request needs a talking line. In the others the flag is false from
    // the start and the thread ends at once.
    std::atomic<bool> chatting{cmd < 0};
    std::thread chatter([&] {
        while (chatting) {
            // A byte every 30 ms keeps the line from ever counting as quiet, so the upload stays
            // in its wait before INIT.
            rig.device.inject("x");
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
        }
    });
    QElapsedTimer clock;
    clock.start();
    std::atomic<qint64> cancelled_at{-1};
    std::thread canceller([&] {
        // Waits until the device has read the request that opens the wait: for occurrence 1, until
        // two chunks are counted. The 30 s limit lets the thread end, and the join below return,
        // even if that request never comes.
        while (cmd >= 0 && frame_codes(rig.device).count(cmd) <= occurrence && clock.elapsed() < 30000)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        std::this_thread::sleep_for(std::chrono::milliseconds(CANCEL_INTO_WAIT_MS));
        // Taken just before the call, so the measured time includes cancel() itself.
        cancelled_at = clock.elapsed();
        rig.ota.cancel();
    });

    const bool ok = rig.ota.upload_firmware(test_image(2 * CHUNK_SIZE));
    const qint64 ended_at = clock.elapsed();
    // Both threads are joined before the first check. A failing check returns from the function,
    // and destroying a std::thread that is still joinable ends the whole program. The join also
    // guarantees that cancelled_at has been set.
    canceller.join();
    chatting = false;
    chatter.join();

    QVERIFY(!ok);
    QCOMPARE(rig.ota_lines.last(), QStringLiteral("ERROR: Upload cancelled"));
    QVERIFY2(ended_at - cancelled_at < ENDS_WITHIN_MS,
             qPrintable(QStringLiteral("ended %1 ms after the cancel").arg(ended_at - cancelled_at)));
    QTest::qWait(100);
    QCOMPARE(frame_codes(rig.device), codes);
    QVERIFY(!rig.device.applied());
}

// Here the cancel falls between two steps rather than into a wait. The codes show that the step
// already done stays done and the next one is not started, even when VERIFY has passed and only
// APPLY is left.
void TestOtaManager::cancel_stopsBeforeNextStepWithoutApply_data()
{
    QTest::addColumn<QString>("at_line"); // empty: at the first chunk callback
    QTest::addColumn<QList<int>>("codes");
    QTest::newRow("before INIT") << "Step 1/4: Initialize OTA" << QList<int>{};
    QTest::newRow("between chunks") << "" << QList<int>{OTA_CMD_INIT, OTA_CMD_CHUNK};
    QTest::newRow("before VERIFY") << "All chunks uploaded" << QList<int>{OTA_CMD_INIT, OTA_CMD_CHUNK, OTA_CMD_CHUNK};
    QTest::newRow("before APPLY") << "Verification OK"
                                  << QList<int>{OTA_CMD_INIT, OTA_CMD_CHUNK, OTA_CMD_CHUNK, OTA_CMD_VERIFY};
}

void TestOtaManager::cancel_stopsBeforeNextStepWithoutApply()
{
    QFETCH(QString, at_line);
    QFETCH(QList<int>, codes);

    LinkRig rig;
    QVERIFY(rig.start());
    on_log_line(rig, at_line, [&rig] { rig.ota.cancel(); });
    // With an empty at_line the recorder above matches no logged line, and the cancel comes from
    // the chunk callback instead, after the first of two chunks.
    if (at_line.isEmpty())
        rig.ota.chunk_callback = [&rig] { rig.ota.cancel(); };

    QVERIFY(!rig.ota.upload_firmware(test_image(2 * CHUNK_SIZE)));
    QCOMPARE(rig.ota_lines.last(), QStringLiteral("ERROR: Upload cancelled"));
    // The cancel must be logged once only, however many steps it cuts off.
    QCOMPARE(rig.ota_lines.count(QStringLiteral("ERROR: Upload cancelled")), 1);
    QTest::qWait(100);
    QCOMPARE(frame_codes(rig.device), codes);
    QVERIFY(!rig.device.applied());
}

// Provides a main with an event loop but no GUI, so the tests run without a display. The moc
// include after it is needed because the Q_OBJECT class is defined in a source file and not in a
// header.
QTEST_GUILESS_MAIN(TestOtaManager)
#include "test_ota_manager.moc"
