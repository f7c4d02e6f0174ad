/*
 * Runs the flash command through a CliRig, whose simulated devices answer on a thread of their
 * own, and checks the exit status, both output streams and the frames that arrived. A typical test
 * writes an image to the shared temporary folder, sets a hook on the device, calls run() and then
 * reads the results. The hook has to be set before run(), and what it shares with the test body
 * sits behind shared pointers, with a mutex or an atomic where both threads touch it. With --fast,
 * run() can return before the device has read APPLY, so those tests poll applied() instead of
 * reading it once. The progress bar's text is also tested directly, without a device.
 */
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QJsonArray>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>

#include "cli_rig.h"
#include "device_frames.h"
#include "exit_status.h"
#include "progress_text.h"

namespace df = device_frames;

namespace {

// The frames of an image that fills one 1024-byte chunk and part of a second, such as 1500 = 1024
// + 476. It is compared whole and in order, so a chunk sent twice or a frame too many fails. The
// text queries before INIT are not frames and do not appear.
const QList<int> TWO_CHUNK_UPLOAD{df::CMD_INIT, df::CMD_CHUNK, df::CMD_CHUNK, df::CMD_VERIFY, df::CMD_APPLY};

// The kind is tested first, so a text request cannot match through whatever its cmd holds.
bool is_frame(const Request &request, quint8 cmd)
{
    return request.kind == Request::Frame && request.cmd == cmd;
}

QString crc_text(const QByteArray &image)
{
    // Only the digits are upper-cased, as the "0x" is put in front afterwards. Padding keeps eight
    // digits when the top ones are zero: ab12 becomes 0x0000AB12.
    return "0x" + QString::number(df::image_crc32(image), 16).toUpper().rightJustified(8, '0');
}

// Runs `action` on the device thread when the device receives its n-th CHUNK (from 1), then
// answers as `answer` says (the model's own answer by default).
void at_chunk(SimulatedDevice &device, int n, std::function<Reply(const SimulatedDevice::ModelCall &)> answer)
{
    // On the heap because the hook outlives this function and captures by value: a plain int would
    // be a read-only copy inside the lambda, while the pointer lets each call advance the same
    // count.
    auto chunks = std::make_shared<int>(0);
    device.set_hook([=](const Request &request, int, const SimulatedDevice::ModelCall &model) {
        // The count moves only on CHUNK frames and matches once: a chunk sent again counts as n +
        // 1 and gets the model's answer. `answer` receives the model as a call, not its result, so
        // it can reply without running the model, as the hang-ups below do.
        if (is_frame(request, df::CMD_CHUNK) && ++*chunks == n)
            return answer(model);
        return model();
    });
}

} // namespace

// Qt Test runs each private slot as a test, after the slot of the same name with _data, which
// supplies its rows. QFETCH finds a column by name and type, so a change to a column has to be
// made in both slots.
class TestCliFlash : public QObject
{
    Q_OBJECT

private:
    // Lives as long as the test object, so files stay from one test to the next. Tests that reuse
    // a name, such as v2.1.0.bin, write the file again first.
    QTemporaryDir dir;

    // Ends the whole run when the file cannot be written: QVERIFY returns without a value on
    // failure, so it cannot be used in a function that returns a path.
    QString image_file(const QString &name, const QByteArray &bytes)
    {
        const QString path = dir.filePath(name);
        if (!write_file(path, bytes))
            qFatal("cannot write %s", qPrintable(path));
        return path;
    }

private slots:
    void flash_uploadsAppliesAndReportsTheImage_data()
    {
        // The options added to the command line; an empty list leaves the tool at its default
        // pace.
        QTest::addColumn<QStringList>("pace");
        QTest::newRow("fast") << QStringList{"--fast"};
        QTest::newRow("the protocol's own pace") << QStringList{};
    }
    void flash_uploadsAppliesAndReportsTheImage()
    {
        QFETCH(QStringList, pace);
        // Two chunks, the second one partial, so the comparison of received bytes also covers a
        // last chunk that is not full. The version 2.1.0 has to come back in the first output
        // line.
        const QByteArray image = image_with_version(1500, 2, 1, 0);
        const QString path = image_file("two-chunks.bin", image);
        CliRig rig;
        QCOMPARE(rig.run(QStringList{"flash", "-p", rig.port(), path} + pace), exit_status::OK);
        QCOMPARE(rig.device().received_image(), image);
        // With --fast the tool ends once APPLY has left it; the device reads it on its own thread.
        QTRY_VERIFY(rig.device().applied());
        // Read only after applied() has turned true: with --fast, APPLY might not be in the list
        // yet when run() returns.
        QCOMPARE(frame_codes(rig.device()), TWO_CHUNK_UPLOAD);
        // The two-string form of arg() fills both places in one pass, so a "%2" in the temporary
        // path would not be taken for a place.
        QCOMPARE(rig.out().section('\n', 0, 0),
                 QStringLiteral("%1: 1500 bytes, CRC-32 %2, header version 2.1.0").arg(path, crc_text(image)));
        // The upload's own lines go to standard error, prefixed by the port.
        QVERIFY(rig.err_lines().contains(rig.port() + ": Step 4/4: Applying firmware"));
    }

    void flash_textAnswersInTwoBursts_takenWholeOnlyWithFast_data()
    {
        QTest::addColumn<QStringList>("pace");
        QTest::addColumn<int>("status");
        // --fast waits on the line until the answer's ";"; the protocol's pace takes the first
        // burst it finds, "device=Stat", as the whole answer.
        QTest::newRow("fast") << QStringList{"--fast"} << int(exit_status::OK);
        QTest::newRow("the protocol's own pace") << QStringList{} << int(exit_status::FAILED);
    }
    void flash_textAnswersInTwoBursts_takenWholeOnlyWithFast()
    {
        QFETCH(QStringList, pace);
        QFETCH(int, status);
        CliRig rig;
        // Cuts only text answers, into two bursts 60 ms apart. Frames pass unchanged, so the
        // result depends on how the tool reads text and on nothing in the upload.
        rig.device().set_hook([](const Request &request, int, const SimulatedDevice::ModelCall &model) {
            return request.kind == Request::Text ? reply::in_bursts(model(), 2, 60) : model();
        });
        const QString path = image_file("bursts.bin", image_with_version(1500, 2, 1, 0));
        QCOMPARE(rig.run(QStringList{"flash", "-p", rig.port(), path} + pace), status);
        // The message quotes the half name that was read, which shows that the run failed on the
        // split answer and not on something later in the upload.
        if (status == exit_status::OK)
            QTRY_VERIFY(rig.device().applied());
        else
            QVERIFY2(rig.err().contains("not a StationZelvo: the device is 'Stat'"), qPrintable(rig.err()));
    }

    void flash_linkLostMidUpload_exitsThreeWithoutApply()
    {
        // 2500 bytes make three chunks (1024 + 1024 + 452), so a line cut at the second leaves the
        // upload unfinished.
        const QString path = image_file("three-chunks.bin", image_with_version(2500, 2, 1, 0));
        CliRig rig;
        at_chunk(rig.device(), 2, [](const SimulatedDevice::ModelCall &) { return reply::hang_up(); });
        QCOMPARE(rig.run({"flash", "-p", rig.port(), path, "--fast"}), exit_status::NO_LINK);
        // A device that holds only part of an image must not be told to apply it.
        QVERIFY(!frame_codes(rig.device()).contains(df::CMD_APPLY));
        QVERIFY2(rig.err_lines().last().startsWith(rig.port() + ": error: link lost during the upload"),
                 qPrintable(rig.err()));
    }

    void flash_interrupted_cancelsBeforeApply()
    {
        const QString path = image_file("three-chunks.bin", image_with_version(2500, 2, 1, 0));
        CliRig rig;
        CliEnvironment &environment = rig.environment;
        // The interrupt fires on the device thread while the tool waits for the second chunk's
        // answer. The model then answers as usual, so the tool has no failed exchange to stop on
        // and must notice the interrupt itself. The environment is taken by reference because it
        // has to be the one the running tool looks at.
        at_chunk(rig.device(), 2, [&environment](const SimulatedDevice::ModelCall &model) {
            environment.interrupts.fire();
            return model();
        });
        QCOMPARE(rig.run({"flash", "-p", rig.port(), path, "--fast"}), exit_status::INTERRUPTED);
        // The list ends with the chunk during which the interrupt came: the third chunk is not
        // sent, and neither are VERIFY and APPLY.
        QCOMPARE(frame_codes(rig.device()), QList<int>({df::CMD_INIT, df::CMD_CHUNK, df::CMD_CHUNK}));
        QCOMPARE(rig.err_lines().last(), rig.port() + ": error: cancelled before APPLY");
        // A second interrupt is the caller's to end the program with at once.
        QVERIFY(!rig.environment.interrupts.fire());
    }

    void flash_fastPace_staleFrameBeforeVerifyDoesNotDecide()
    {
        const QByteArray image = image_with_version(1500, 2, 1, 0);
        CliRig rig;
        // A second answer to the last chunk comes 50 ms after the first, and the device takes
        // 200 ms to check the image: without the quiet line before VERIFY, the stale ERROR
        // would be taken as VERIFY's answer.
        auto chunks = std::make_shared<int>(0);
        rig.device().set_hook([=](const Request &request, int, const SimulatedDevice::ModelCall &model) {
            // The model still runs for this chunk, so the image on the device is complete and only
            // the extra ERROR is out of place. At 50 ms it falls inside the 100 ms of quiet line
            // that --fast keeps before VERIFY.
            if (is_frame(request, df::CMD_CHUNK) && ++*chunks == 2)
                return reply::then(model(), reply::bytes(reply::frame(df::RESP_ERROR)), 50);
            // Keeps the real answer back, so that a leftover ERROR would be the first thing read
            // after VERIFY.
            if (is_frame(request, df::CMD_VERIFY))
                return reply::delayed(model(), 200);
            return model();
        });
        QCOMPARE(rig.run({"flash", "-p", rig.port(), image_file("stale.bin", image), "--fast"}), exit_status::OK);
        QTRY_VERIFY(rig.device().applied());
    }

    void flash_keepsItsWaits_data()
    {
        // The gap between two moments of an upload (the device's receipt of a request, or the
        // tool's return): at least `at_least_ms` and less than `below_ms`, each only when above 0.
        QTest::addColumn<QStringList>("pace");
        // Both names must be keys that the hook in flash_keepsItsWaits records: the text of a text
        // request, such as "version?", or INIT, last chunk, VERIFY, APPLY and return.
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("to");
        QTest::addColumn<int>("at_least_ms");
        QTest::addColumn<int>("below_ms");
        const QStringList fast{"--fast"};
        // --fast: 0.1 s of quiet line before INIT and before VERIFY, not the window's 0.3 s, and
        // no 0.5 s after APPLY (the upper bounds leave room for a loaded machine, none for those).
        QTest::newRow("fast: quiet line before INIT") << fast << "version?"
                                                      << "INIT" << 100 << 250;
        // The upper bound of 250 ms lies between the 100 ms wanted and the window's 300 ms, so
        // falling back to the longer wait fails the row.
        QTest::newRow("fast: quiet line before VERIFY") << fast << "last chunk"
                                                        << "VERIFY" << 100 << 250;
        // Not shortened by --fast, because this wait is what catches a second answer after
        // VERIFY's OK; flash_fast_slowOrRepeatingDevice sends one after 200 ms.
        QTest::newRow("fast: the quiet window after VERIFY's OK stays") << fast << "VERIFY"
                                                                        << "APPLY" << 500 << 0;
        QTest::newRow("fast: no pause after APPLY") << fast << "APPLY"
                                                    << "return" << 0 << 400;
        // The protocol's pace: each exchange waits 0.2 s before it looks, then the window's waits.
        QTest::newRow("quiet line before INIT") << QStringList{} << "version?"
                                                << "INIT" << 300 << 0;
        // 200 ms before the last chunk's answer is looked for, plus the window's 300 ms of quiet
        // line, make 500.
        QTest::newRow("quiet line before VERIFY") << QStringList{} << "last chunk"
                                                  << "VERIFY" << 500 << 0;
        // 200 ms before VERIFY's answer is looked for, plus the 500 ms quiet window that the fast
        // row keeps too, make 700.
        QTest::newRow("the quiet window after VERIFY's OK") << QStringList{} << "VERIFY"
                                                            << "APPLY" << 700 << 0;
        QTest::newRow("the pause after APPLY") << QStringList{} << "APPLY"
                                               << "return" << 500 << 0;
    }
    // Notes when the device receives each request and when run() returns, all on one clock, then
    // checks the gap between the two moments the row names.
    void flash_keepsItsWaits()
    {
        QFETCH(QStringList, pace);
        QFETCH(QString, from);
        QFETCH(QString, to);
        QFETCH(int, at_least_ms);
        QFETCH(int, below_ms);
        CliRig rig;
        QElapsedTimer clock;
        // Started before the hook is made, since the lambda copies the timer: the copy keeps this
        // start, so times from both threads can be subtracted.
        clock.start();
        // The hook writes on the device thread while the test thread reads. The mutex is shared
        // through a pointer because a std::mutex cannot be copied into the lambda.
        auto mutex = std::make_shared<std::mutex>();
        auto seen = std::make_shared<QHash<QString, qint64>>();
        rig.device().set_hook([=](const Request &request, int, const SimulatedDevice::ModelCall &model) {
            const std::lock_guard<std::mutex> lock(*mutex);
            const qint64 now = clock.elapsed();
            // insert() replaces an earlier value, so a moment that recurs keeps its latest time.
            // That is how "last chunk" comes to mean the second of the two chunks here.
            if (request.kind == Request::Text)
                seen->insert(request.command, now);
            else if (is_frame(request, df::CMD_INIT))
                seen->insert("INIT", now);
            else if (is_frame(request, df::CMD_CHUNK))
                seen->insert("last chunk", now);
            else if (is_frame(request, df::CMD_VERIFY))
                seen->insert("VERIFY", now);
            else if (is_frame(request, df::CMD_APPLY))
                seen->insert("APPLY", now);
            return model();
        });
        const QString path = image_file("waits.bin", image_with_version(1500, 2, 1, 0));
        QCOMPARE(rig.run(QStringList{"flash", "-p", rig.port(), path} + pace), exit_status::OK);
        // Taken before the wait for APPLY below, which would otherwise be counted in the tool's
        // return time.
        const qint64 returned = clock.elapsed();
        // The tool may end before the device has read the APPLY it wrote.
        const auto has = [&](const QString &moment) {
            // Held only for the lookup. The hook needs the same mutex to record APPLY, so holding
            // it across the polling would keep the awaited moment from being noted.
            const std::lock_guard<std::mutex> lock(*mutex);
            return seen->contains(moment);
        };
        QTRY_VERIFY(has("APPLY"));
        // Taken after the last call of has(), which locks the same mutex; a std::mutex must not be
        // locked twice by one thread.
        const std::lock_guard<std::mutex> lock(*mutex);
        seen->insert("return", returned);
        // value() gives 0 for a key that is not there, so without this check a misspelt or
        // unrecorded moment would yield a gap that means nothing.
        QVERIFY2(seen->contains(from) && seen->contains(to), qPrintable(QStringList(seen->keys()).join(", ")));
        // Can be negative from APPLY to return, when the tool ends before the device reads the
        // frame. The fast row for that gap has no lower bound, so it still passes.
        const qint64 gap = seen->value(to) - seen->value(from);
        // The moments are the device thread's, each a little after the write; a wait that is
        // missing or shortened misses by far more than this.
        constexpr qint64 RECEIPT_SLACK_MS = 20;
        // The slack loosens the lower bounds only: a wait of 100 ms passes from 80 ms up, one of
        // 700 ms from 680 ms up.
        if (at_least_ms > 0)
            QVERIFY2(gap >= at_least_ms - RECEIPT_SLACK_MS, qPrintable(QStringLiteral("%1 ms").arg(gap)));
        if (below_ms > 0)
            QVERIFY2(gap < below_ms, qPrintable(QStringLiteral("%1 ms").arg(gap)));
    }

    void flash_fast_slowOrRepeatingDevice_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<int>("status");
        QTest::newRow("every answer 150 ms late") << "late" << exit_status::OK;
        QTest::newRow("every frame in three bursts 20 ms apart") << "bursts" << exit_status::OK;
        // The second OK comes 200 ms after the first, inside the 500 ms quiet window after VERIFY,
        // so the tool gives up before APPLY.
        QTest::newRow("VERIFY's OK repeated 0.2 s later") << "repeated" << exit_status::FAILED;
    }
    void flash_fast_slowOrRepeatingDevice()
    {
        QFETCH(QString, fault);
        QFETCH(int, status);
        const QByteArray image = image_with_version(2500, 2, 1, 0);
        CliRig rig;
        if (fault == "late")
            rig.device().set_answer_delay_ms(150);
        rig.device().set_hook([fault](const Request &request, int, const SimulatedDevice::ModelCall &model) {
            // Text answers are left whole, so "bursts" and "repeated" disturb the upload's frames
            // and not the queries before them.
            if (request.kind != Request::Frame)
                return model();
            if (fault == "bursts")
                return reply::in_bursts(model(), 3, 20);
            if (fault == "repeated" && is_frame(request, df::CMD_VERIFY))
                return reply::then(model(), reply::bytes(reply::frame(df::RESP_OK)), 200);
            return model();
        });
        QCOMPARE(rig.run({"flash", "-p", rig.port(), image_file("faulty.bin", image), "--fast"}), status);
        if (status == exit_status::OK) {
            // The tool is done once APPLY has left it; the device reads it on its own thread.
            QTRY_VERIFY(rig.device().applied());
            QCOMPARE(rig.device().received_image(), image);
        } else {
            QVERIFY(rig.err_lines().contains(rig.port() + ": ERROR: Another answer followed VERIFY's OK"));
            QVERIFY(!frame_codes(rig.device()).contains(df::CMD_APPLY));
            QVERIFY(!rig.device().applied());
        }
    }

    void flash_wait_data()
    {
        // How long the device stays silent after APPLY; -1 means that it does not answer again.
        QTest::addColumn<int>("reboot_ms");
        QTest::addColumn<QString>("answer_after_apply"); // to "version?" after APPLY
        QTest::addColumn<bool>("in_model_place");        // also while the model is silent
        // Seconds, kept as text because they go onto the command line as they are.
        QTest::addColumn<QString>("wait");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("message");
        // With no answer given, no hook is set, and the model itself reports the version just
        // flashed.
        QTest::newRow("comes back running the image's version")
            << 1200 << QString() << false << "10" << exit_status::OK << "came back running 2.1.0";
        QTest::newRow("goes away, comes back running another version")
            << 1200 << "version=1.2.3;" << false << "10" << exit_status::FAILED
            << "came back running 1.2.3, not the image's 2.1.0";
        // The device answers without a break, so the tool has to tell "never rebooted" from
        // "rebooted into another version": same exit status, different message.
        QTest::newRow("still answers with its old version right after APPLY")
            << 300 << "version=1.2.3;" << true << "2" << exit_status::FAILED
            << "error: the device never went away after APPLY (still running 1.2.3)";
        QTest::newRow("never comes back")
            << -1 << QString() << false << "2" << exit_status::NO_LINK << "did not come back within 2 s";
    }
    void flash_wait()
    {
        QFETCH(int, reboot_ms);
        QFETCH(QString, answer_after_apply);
        QFETCH(bool, in_model_place);
        QFETCH(QString, wait);
        QFETCH(int, status);
        QFETCH(QString, message);
        CliRig rig;
        rig.device().set_reboot_silence_ms(reboot_ms);
        if (!answer_after_apply.isEmpty()) {
            // Only the hook touches this flag, on the device thread, so it needs no lock.
            auto applied = std::make_shared<bool>(false);
            rig.device().set_hook([=](const Request &request, int, const SimulatedDevice::ModelCall &model) {
                *applied = *applied || is_frame(request, df::CMD_APPLY);
                // Until APPLY has arrived the model answers, so the version query before the
                // upload is not disturbed.
                if (!*applied || request.kind != Request::Text || request.command != "version?")
                    return model();
                // The model is not asked here, so its reboot silence plays no part and the device
                // seems never to have left.
                if (in_model_place)
                    return reply::bytes(answer_after_apply.toUtf8() + "\r\n");
                // The model stays silent while it reboots; then this version answers.
                const Reply own = model();
                // An empty answer means the model is still rebooting, and it is passed on as
                // silence. In the row with 1200 ms the tool thus sees the device go away before
                // 1.2.3 answers.
                return own.isEmpty() ? own : reply::bytes(answer_after_apply.toUtf8() + "\r\n");
            });
        }
        const QString path = image_file("v2.1.0.bin", image_with_version(1500, 2, 1, 0));
        QCOMPARE(rig.run({"flash", "-p", rig.port(), path, "--fast", "--wait", wait}), status);
        // Searches both streams, because the success message goes to standard output and the
        // errors to standard error.
        QVERIFY2((rig.out() + rig.err()).contains(message), qPrintable(rig.out() + rig.err()));
    }

    void flash_wait_interrupted_endsAtOnce()
    {
        CliRig rig;
        rig.device().set_reboot_silence_ms(-1);
        const QString path = image_file("v2.1.0.bin", image_with_version(1500, 2, 1, 0));
        CliEnvironment &environment = rig.environment;
        // Ctrl-C a second into the wait for a device that never comes back (APPLY is its 7th request).
        std::thread interrupter([&rig, &environment] {
            // 1500 bytes take five frames (INIT, two CHUNKs, VERIFY, APPLY), which puts two
            // requests before them. Another image size or one more query changes the 7.
            if (rig.device().wait_for_requests(7, 10000))
                QThread::msleep(1500);
            // Fired even when the seventh request does not come in time, so that run() is not left
            // waiting out its 60 s.
            environment.interrupts.fire();
        });
        QElapsedTimer clock;
        clock.start();
        // Stored, not compared on the spot: a failing QCOMPARE leaves the function, and destroying
        // a std::thread that has not been joined ends the program. The checks therefore follow
        // join().
        const int status = rig.run({"flash", "-p", rig.port(), path, "--fast", "--wait", "60"});
        interrupter.join();
        QCOMPARE(status, exit_status::INTERRUPTED);
        QVERIFY(rig.device().applied());
        QCOMPARE(rig.err_lines().last(), rig.port() + ": error: interrupted while waiting for the device to come back");
        // Far from the 60 s asked for.
        QVERIFY(clock.elapsed() < 30000);
    }

    void flash_wait_findsTheDeviceByItsSerialNumberUnderANewName()
    {
        // Device 1 is device 0 after a re-enumeration: another port, the same serial number. At
        // APPLY the old port vanishes; the next look finds the new one.
        CliRig rig(2);
        const QList<PortInfo> before{CliRig::port_info(rig.port(0), "ZELVO-SIM-A")};
        const QList<PortInfo> after{CliRig::port_info(rig.port(1), "ZELVO-SIM-A")};
        const QString renamed = rig.port(1);
        // The image goes to device 0 only, so device 1 must be told to report the version expected
        // after the reboot.
        rig.device(1).set_version("2.1.0");
        // -1 until APPLY arrives, then the number of port listings since. Atomic, because the
        // device thread sets it and the port source reads it.
        auto looks_since_apply = std::make_shared<std::atomic<int>>(-1);
        rig.environment.port_source = [=] {
            // The count does not move while it is negative; otherwise listings made before APPLY
            // would bring it to 0 and hide the old port too early. After APPLY, look 0 finds no
            // port and look 1 onwards finds the new one.
            const int looks = *looks_since_apply < 0 ? -1 : (*looks_since_apply)++;
            return looks < 0 ? before : looks == 0 ? QList<PortInfo>() : after;
        };
        rig.device(0).set_hook([=](const Request &request, int, const SimulatedDevice::ModelCall &model) {
            if (is_frame(request, df::CMD_APPLY))
                *looks_since_apply = 0;
            return model();
        });
        const QString path = image_file("v2.1.0.bin", image_with_version(1500, 2, 1, 0));
        QCOMPARE(rig.run({"flash", "-p", rig.port(0), path, "--fast", "--wait", "10", "--json"}), exit_status::OK);
        const QJsonObject data = rig.json()["devices"].toArray().first()["data"].toObject();
        QCOMPARE(data["port_after"].toString(), renamed);
        QCOMPARE(data["version_after"].toString(), QStringLiteral("2.1.0"));
        QVERIFY(rig.device(0).applied());
    }

    void flash_eightDevicesAtOnce()
    {
        constexpr int DEVICES = 8;
        const QByteArray image = image_with_version(4096, 3, 0, 1);
        CliRig rig(DEVICES);
        QStringList arguments{"flash", image_file("fleet.bin", image), "--fast"};
        for (int i = 0; i < DEVICES; ++i)
            arguments << "-p" << rig.port(i);
        QCOMPARE(rig.run(arguments), exit_status::OK);
        // Lines are looked up by port and not by position, so the order in which the devices
        // finish does not matter. The summary pattern requires "ok" right after the port, which
        // keeps a name that begins another port's name from matching that port's row.
        const QStringList lines = rig.out().split('\n', Qt::SkipEmptyParts);
        for (int i = 0; i < DEVICES; ++i) {
            QCOMPARE(rig.device(i).received_image(), image);
            QTRY_VERIFY(rig.device(i).applied());
            QVERIFY(lines.contains(rig.port(i) + ": applied; the device is rebooting"));
            // One summary row per device.
            QCOMPARE(
                lines.filter(QRegularExpression("^" + QRegularExpression::escape(rig.port(i)) + " +ok +[0-9.]+ s$"))
                    .size(),
                1);
        }
    }

    void flash_imageRefused_beforeAnythingIsSent_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("content"); // written unless the name ends in "/"
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QString>("reason");
        QTest::newRow("no such file") << "missing.bin" << QByteArray() << QStringList{} << "No such file";
        // QByteArray("") is empty but not null, so the file is written with no bytes, while the
        // null QByteArray() of the row above leaves it uncreated.
        QTest::newRow("empty file") << "empty.bin" << QByteArray("") << QStringList{} << "Firmware file is empty";
        QTest::newRow("a folder") << "folder/" << QByteArray() << QStringList{} << "Not a regular file";
        // --wait compares the version reported after the reboot with the one in the header, so an
        // image without a header is refused before the upload.
        QTest::newRow("--wait with nothing to check")
            << "plain.bin" << image_without_header(2000) << QStringList{"--wait", "5"} << "no metadata header";
    }
    void flash_imageRefused_beforeAnythingIsSent()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, content);
        QFETCH(QStringList, options);
        QFETCH(QString, reason);
        QString path = dir.filePath(name);
        if (name.endsWith('/'))
            QVERIFY(QDir().mkpath(path));
        else if (!content.isNull())
            path = image_file(name, content);
        CliRig rig;
        QCOMPARE(rig.run(QStringList{"flash", "-p", rig.port(), path} + options), exit_status::FAILED);
        QCOMPARE(rig.err_lines().size(), 1);
        QVERIFY2(rig.err_lines().first().startsWith("zelvo-cli: " + path), qPrintable(rig.err()));
        QVERIFY2(rig.err().contains(reason), qPrintable(rig.err()));
        // Not even a text query reaches the device: the image is judged first.
        QCOMPARE(rig.requests_seen(), 0);
    }

    void flash_progress_data()
    {
        QTest::addColumn<bool>("terminal");
        QTest::newRow("standard error a terminal: a bar in place") << true;
        QTest::newRow("standard error a file: percentage lines") << false;
    }
    void flash_progress()
    {
        QFETCH(bool, terminal);
        CliRig rig;
        rig.environment.err_is_terminal = terminal;
        QCOMPARE(rig.run({"flash", "-p", rig.port(), image_file("p.bin", image_with_version(1500, 2, 1, 0)), "--fast"}),
                 exit_status::OK);
        const QString full_bar = rig.port() + ": [" + QString(30, '#') + "] 100%";
        // Carriage return plus the erase-line sequence redraws the bar in place. Comparing with
        // `terminal` checks both rows at once: present on a terminal, absent in a file.
        QCOMPARE(rig.err().contains("\r\033[K" + full_bar), terminal);
        QCOMPARE(rig.err_lines().contains(rig.port() + ": 100%"), !terminal);
        QCOMPARE(rig.err().contains('\r'), terminal);
    }

    // The bar of flash and of the line's table alike.
    void progressBar_data()
    {
        QTest::addColumn<int>("percent");
        QTest::addColumn<qint64>("sent");
        QTest::addColumn<qint64>("total");
        QTest::addColumn<QString>("text");
        // 78% of ten cells fills seven, the fraction being dropped, while sizes round up: 1300
        // bytes count as 2 KiB and 1024 as exactly 1.
        QTest::newRow("a 1,300-byte image, its first chunk out")
            << 78 << qint64(1024) << qint64(1300) << "[#######...]  78%, 1 of 2 KiB";
        QTest::newRow("a 1,300-byte image, all out")
            << 100 << qint64(1300) << qint64(1300) << "[##########] 100%, 2 of 2 KiB";
        QTest::newRow("nothing out of a small image")
            << 0 << qint64(0) << qint64(300) << "[..........]   0%, 0 of 1 KiB";
        // The percentage is passed separately from the byte counts, so it can be out of range when
        // they are not. It is held to 0 to 100 before cells and digits are made from it.
        QTest::newRow("the device's byte past 100")
            << 150 << qint64(2048) << qint64(2048) << "[##########] 100%, 2 of 2 KiB";
        QTest::newRow("the device's byte below 0")
            << -3 << qint64(0) << qint64(2048) << "[..........]   0%, 0 of 2 KiB";
    }
    void progressBar()
    {
        QFETCH(int, percent);
        QFETCH(qint64, sent);
        QFETCH(qint64, total);
        QFETCH(QString, text);
        QCOMPARE(progress_text::bar(percent, sent, total, 10), text);
    }

    void flash_onATerminal_showsRateAndTimeLeft()
    {
        // Slow enough for a rate: the first two seconds give none.
        const QByteArray image = image_with_version(12 * 1024, 2, 1, 0);
        CliRig rig;
        rig.environment.err_is_terminal = true;
        // Twelve chunks at 250 ms each take at least 3 s, which gets past the two seconds without
        // a rate.
        rig.device().set_answer_delay_ms(250);
        QCOMPARE(rig.run({"flash", "-p", rig.port(), image_file("slow.bin", image), "--fast"}), exit_status::OK);
        static const QRegularExpression rate_and_left(R"(\] +\d+%, \d+ of 12 KiB, \d+\.\d KiB/s, \d+ s left)");
        QVERIFY2(rig.err().contains(rate_and_left), qPrintable(rig.err()));
    }

    void flash_endsWithBytesSecondsAndRate()
    {
        const QByteArray image = image_with_version(1500, 2, 1, 0);
        const QString path = image_file("rate.bin", image);
        CliRig rig;
        QCOMPARE(rig.run({"flash", "-p", rig.port(), path, "--fast"}), exit_status::OK);
        // Time and rate differ from run to run, so only their form is checked, one decimal each.
        // The anchors demand that nothing else stands on the line.
        const QRegularExpression rate_line("^" + QRegularExpression::escape(rig.port())
                                           + R"(: 1500 bytes in \d+\.\d s \(\d+\.\d KiB/s\)$)");
        QVERIFY2(!rig.err_lines().filter(rate_line).isEmpty(), qPrintable(rig.err()));

        CliRig json;
        QCOMPARE(json.run({"flash", "-p", json.port(), path, "--fast", "--json"}), exit_status::OK);
        const QJsonObject data = json.json()["devices"].toArray().first()["data"].toObject();
        QCOMPARE(data["bytes"].toInt(), 1500);
        QVERIFY(data["seconds"].toDouble() > 0);
    }

    void flash_lostMidUpload_ratesWhatWasSent()
    {
        CliRig rig;
        // Two chunks, 2048 bytes, have reached the device when the line drops, but the second gets
        // no answer, so the rate must be based on 1024.
        at_chunk(rig.device(), 2, [](const SimulatedDevice::ModelCall &) { return reply::hang_up(); });
        QCOMPARE(
            rig.run({"flash", "-p", rig.port(), image_file("lost.bin", image_with_version(2500, 2, 1, 0)), "--fast"}),
            exit_status::NO_LINK);
        // The line hung up on the second chunk: only the first counts as sent.
        QVERIFY2(!rig.err_lines().filter(QRegularExpression(": 1024 bytes in ")).isEmpty(), qPrintable(rig.err()));
    }
};

// Runs the tests without a GUI application. The .moc include below is needed because the Q_OBJECT
// class is defined in this .cpp and its meta-object code has to be compiled along with it.
QTEST_GUILESS_MAIN(TestCliFlash)
#include "test_cli_flash.moc"
