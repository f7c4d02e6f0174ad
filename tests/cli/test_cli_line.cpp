/*
 * Runs the CLI's `line` command against simulated devices and checks the exit status, the printed
 * output, the report and what each device was asked. `rig.run()` blocks on the test's thread while
 * device hooks and helper threads plug, unplug and swap boards by changing links or port lists. A
 * started line goes on looking for boards until the rig's interrupt fires, so a hook or a second
 * thread has to end it. These threads follow progress through the report file, the captured output
 * or the requests a device has seen. They hold references to the test's locals, so they are joined
 * before the test ends.
 */
#include <QDeadlineTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <vector>

#include "cli_rig.h"
#include "device_frames.h"
#include "exit_status.h"
#include "line/line_report.h"

namespace df = device_frames;

namespace {

// Goes into the inventory as SNA's password; it must reach that device's saved configuration and
// appear in neither the report nor the output.
const QString SECRET = QStringLiteral("Zq-s3cr3t-77");
// Long enough for a look to see a link gone (looks come at most every 0.5 s).
constexpr int REPLUG_MS = 800;

bool is_frame(const Request &request, quint8 cmd)
{
    return request.kind == Request::Frame && request.cmd == cmd;
}

// Safe to poll before the line has created the report: a file that cannot be opened gives an empty
// list. A line that is not valid JSON still adds an empty object, so the size counts non-empty
// lines, not good records.
QList<QJsonObject> records_in(const QString &path)
{
    QFile file(path);
    QList<QJsonObject> records;
    if (!file.open(QIODevice::ReadOnly))
        return records;
    for (const QByteArray &line : file.readAll().split('\n')) {
        if (!line.isEmpty())
            records.append(QJsonDocument::fromJson(line).object());
    }
    return records;
}

// Flattens a record's steps for one list comparison: name "flash" with result "ok" becomes "flash
// ok". A step without a numeric `seconds` adds the entry "no seconds", so that comparison fails
// for a missing duration too.
QStringList step_names(const QJsonObject &record)
{
    QStringList names;
    for (const QJsonValue &step : record["steps"].toArray()) {
        names.append(step["name"].toString() + ' ' + step["result"].toString());
        if (!step["seconds"].isDouble())
            names.append("no seconds");
    }
    return names;
}

// Boards plugged into a hub: a udev-style link per board in a folder the line watches, made,
// removed and pointed elsewhere as the test plugs, unplugs and swaps them.
class Hub
{
public:
    // The delayed changes still use the folder, so they must end before the members are destroyed.
    // Destroying a std::thread that was not joined would also end the process.
    ~Hub()
    {
        for (std::thread &later : later_)
            later.join();
    }
    // The line reads the serial number out of this name. The path is built whether or not the link
    // exists, so tests can also use it for the output they expect.
    QString link(const QString &serial) const
    {
        return dir_.filePath(QStringLiteral("usb-Zelvo_StationZelvo_%1-if00").arg(serial));
    }
    QString pattern() const { return dir_.filePath("usb-*"); }
    // QFile::link does not replace an existing name, so a board that moves to another port has to
    // be unplugged first.
    void plug(const QString &serial, const QString &port) const { QFile::link(port, link(serial)); }
    // Removes the link itself, not the pseudo-terminal it points to; a port that is already open
    // stays open.
    void unplug(const QString &serial) const { QFile::remove(link(serial)); }
    // From the device's thread: the change comes after `ms`, the device answering meanwhile.
    void after(int ms, std::function<void()> change)
    {
        // Hooks run on their devices' threads, and two devices may schedule a change at once; the
        // vector needs the lock.
        const std::lock_guard<std::mutex> lock(mutex_);
        // The thread owns a copy of `change` and the caller returns at once, so the hook can
        // answer its request. Whatever `change` refers to must live until the Hub has joined the
        // thread.
        later_.emplace_back([ms, change] {
            QThread::msleep(ms);
            change();
        });
    }

private:
    QTemporaryDir dir_;
    std::mutex mutex_;
    std::vector<std::thread> later_;
};

// Fires the rig's interrupt, as Ctrl-C does, once `done` holds (or after `limit_ms` at the latest).
std::thread interrupt_when(CliRig &rig, std::function<bool()> done, int limit_ms = 30000)
{
    // `done` runs on this new thread, alongside the line. `rig` is held by reference, so the
    // caller must join before the rig goes out of scope.
    return std::thread([&rig, done, limit_ms] {
        const QDeadlineTimer limit(limit_ms);
        while (!done() && !limit.hasExpired())
            QThread::msleep(50);
        // Fires on a timeout as well, so a line that never gets there still returns and the test
        // fails on its checks instead of hanging.
        rig.environment.interrupts.fire();
    });
}

} // namespace

class TestCliLine : public QObject
{
    Q_OBJECT

private:
    // One folder for the whole class, so the reports kept in it have a different file name in each
    // test.
    QTemporaryDir dir;

    // The size and version come back in the checks: "2500 bytes in" on the error output and
    // "2.1.0" as version_after. The image is also long enough to need a second chunk, which some
    // hooks wait for.
    QString image_file()
    {
        const QString path = dir.filePath("line.bin");
        // QVERIFY returns without a value, so it cannot be used in a function that returns a
        // QString.
        if (!write_file(path, image_with_version(2500, 2, 1, 0)))
            qFatal("cannot write %s", qPrintable(path));
        return path;
    }

private slots:
    void line_servesEachBoardAsItComes_recordsEveryOne()
    {
        // 0 passes (its link gone for a while after APPLY, as a board's reboot does); 1 fails its
        // VERIFY; 2 is unplugged mid-flash and comes back as 3 (the same board, a new node); 4 has
        // no inventory row.
        CliRig rig(5);
        rig.set_ports({}); // pseudo-terminals: the serial numbers come from the link names
        Hub hub;
        for (int i = 0; i < 5; ++i) {
            // Shorter than REPLUG_MS: after APPLY the device is silent for 300 ms but its link is
            // gone for 800 ms, so the line has to wait for the link to return and not only for an
            // answer.
            rig.device(i).set_reboot_silence_ms(300);
            rig.device(i).set_diag_duration_ms(50);
        }
        const QString port_a = rig.port(0);
        rig.device(0).set_hook([&hub, port_a](const Request &request, int, const SimulatedDevice::ModelCall &model) {
            if (is_frame(request, df::CMD_APPLY)) {
                // Only the name goes away here. The model still answers APPLY below, over the port
                // that is already open.
                hub.unplug("SNA");
                hub.after(REPLUG_MS, [&hub, port_a] { hub.plug("SNA", port_a); });
            }
            return model();
        });
        // Its version answer carries a password value, which the report keeps masked.
        rig.device(1).set_version(QStringLiteral("1.2.3 mqtt_pass=c2VjcmV0Yiph"));
        rig.device(1).set_hook([](const Request &request, int, const SimulatedDevice::ModelCall &model) {
            if (is_frame(request, df::CMD_VERIFY))
                return reply::bytes(reply::frame(df::RESP_ERROR));
            return model();
        });
        // Shared through a pointer, so copies of the hook count together and the lambda need not
        // be mutable.
        auto chunks = std::make_shared<int>(0);
        const QString port_c_again = rig.port(3);
        rig.device(2).set_hook(
            [&hub, chunks, port_c_again](const Request &request, int, const SimulatedDevice::ModelCall &model) {
                // The order matters: other requests stop at the first test and are not counted.
                // The first chunk makes 1 and is answered as usual, the second makes 2 and goes on
                // to the unplugging, and later ones would be answered again.
                if (!is_frame(request, df::CMD_CHUNK) || ++*chunks != 2)
                    return model();
                hub.unplug("SNC");
                // The same serial number returns on device 3's port, so the line has to match the
                // board by its serial number and not by its node.
                hub.after(REPLUG_MS, [&hub, port_c_again] { hub.plug("SNC", port_c_again); });
                return reply::hang_up();
            });
        hub.plug("SNA", rig.port(0));
        hub.plug("SNB", rig.port(1));
        hub.plug("SNC", rig.port(2));
        // SND leads to device 4; device 3 has no link until SNC comes back on it.
        hub.plug("SND", rig.port(4));

        const QString inventory = dir.filePath("boards.csv");
        QVERIFY(write_file(inventory, QStringLiteral("serial,mqtt_client,mqtt_pass\n"
                                                     "SNA,north,%1\nSNB,east,\nSNC,south,\n")
                                          .arg(SECRET)
                                          .toUtf8()));
        // The file holds a password, so only its owner gets access.
        QVERIFY(QFile::setPermissions(inventory, QFile::ReadOwner | QFile::WriteOwner));
        const QString report = dir.filePath("line.jsonl");
        // The interrupt below counts records in this file, and a passed record makes the line skip
        // its board, so the run has to start without an old report.
        QFile::remove(report);
        // Four records for five devices: SNC uses two of them but is one board.
        std::thread ctrl_c = interrupt_when(rig, [&] { return records_in(report).size() >= 4; });
        const int status = rig.run({"line", "-p", hub.pattern(), "--image", image_file(), "--wait", "10", "--fast",
                                    "--inventory", inventory, "--test", "walk", "--report", report});
        ctrl_c.join();
        // SNA and SNC pass, but one failed board is enough to fail the whole line.
        QCOMPARE(status, exit_status::FAILED);

        QHash<QString, QJsonObject> by_serial;
        for (const QJsonObject &record : records_in(report)) {
            // insert() would silently replace an earlier record of the same board, so a duplicate
            // has to be caught before it.
            QVERIFY2(!by_serial.contains(record["serial"].toString()), "one record per board");
            by_serial.insert(record["serial"].toString(), record);
        }
        QCOMPARE(by_serial.keys().size(), 4);

        const QJsonObject a = by_serial["SNA"];
        QCOMPARE(a["port"].toString(), hub.link("SNA"));
        QCOMPARE(a["version_before"].toString(), QStringLiteral("1.2.3"));
        QCOMPARE(a["version_after"].toString(), QStringLiteral("2.1.0"));
        // The configure step comes with `--inventory` and the test step with `--test`; a run given
        // neither ends its steps at reboot.
        QCOMPARE(step_names(a), QStringList({"check ok", "flash ok", "reboot ok", "configure ok", "test ok"}));
        QCOMPARE(a["status"].toInt(), exit_status::OK);
        QVERIFY(QDateTime::fromString(a["time"].toString(), Qt::ISODate).isValid());
        QCOMPARE(rig.device(0).saved_config("mqtt_client"), QStringLiteral("north"));
        QCOMPARE(rig.device(0).saved_config("mqtt_pass"), SECRET);

        const QJsonObject b = by_serial["SNB"];
        QCOMPARE(step_names(b), QStringList({"check ok", "flash failed"}));
        QCOMPARE(b["version_before"].toString(), QStringLiteral("1.2.3 mqtt_pass=****"));
        QCOMPARE(b["status"].toInt(), exit_status::FAILED);
        QVERIFY(b["version_after"].isNull());
        // A failed VERIFY has to stop the upload here, or the board would be told to apply an
        // image it had just rejected.
        QVERIFY(!frame_codes(rig.device(1)).contains(df::CMD_APPLY));

        // Lost mid-flash, then served from the start on its new node.
        const QJsonObject c = by_serial["SNC"];
        QCOMPARE(step_names(c), QStringList({"check ok", "flash ok", "reboot ok", "configure ok", "test ok"}));
        QCOMPARE(c["status"].toInt(), exit_status::OK);
        // The interrupted upload never got as far as APPLY on the old node, and its attempt left
        // no step in the record above. The configuration on device 3 shows that the inventory row
        // was found again by serial number.
        QVERIFY(!frame_codes(rig.device(2)).contains(df::CMD_APPLY));
        QCOMPARE(rig.device(3).saved_config("mqtt_client"), QStringLiteral("south"));

        const QJsonObject d = by_serial["SND"];
        QCOMPARE(step_names(d), QStringList({"inventory failed"}));
        QCOMPARE(d["status"].toInt(), exit_status::FAILED);
        QVERIFY(d["version_before"].isNull());
        // The missing row is noticed before the port is used: the device saw no command and no
        // frame, which is also why version_before is null.
        QCOMPARE(rig.device(4).commands(), QStringList());
        QCOMPARE(frame_codes(rig.device(4)), QList<int>());

        // One new board each, the reboot's absence included; piped, a line per event.
        const QStringList lines = rig.err_lines();
        QCOMPARE(lines.filter(hub.link("SNA") + ": new board").size(), 1);
        QVERIFY2(lines.filter(QRegularExpression("^" + QRegularExpression::escape(hub.link("SNB"))
                                                 + R"(: flash failed \(\d+\.\d s\)$)"))
                         .size()
                     == 1,
                 qPrintable(rig.err()));
        QVERIFY2(lines.contains(QRegularExpression("^" + QRegularExpression::escape(hub.link("SNA"))
                                                   + R"(: 2500 bytes in \d+\.\d s \(\d+\.\d KiB/s\)$)")),
                 qPrintable(rig.err()));
        QFile file(report);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // Searches the raw bytes, so a password in a field that no check above reads would be
        // found as well.
        const QByteArray kept = file.readAll();
        QVERIFY(!kept.contains(SECRET.toUtf8()));
        QVERIFY(!kept.contains("c2VjcmV0Yiph"));
        QVERIFY(!(rig.out() + rig.err()).contains(SECRET));
        QVERIFY(!(rig.out() + rig.err()).contains("c2VjcmV0Yiph"));
        // The keyword `struct` is needed because a function named `stat` hides the type.
        struct stat status_of
        {};
        QCOMPARE(::stat(QFile::encodeName(report).constData(), &status_of), 0);
        // The mask drops the file type bits and leaves the permissions. Others may read the
        // report, unlike the inventory, as it must hold no password.
        QCOMPARE(status_of.st_mode & 0777, mode_t(0644));
    }

    void line_skipsWhatTheReportPassed_unlessAgain()
    {
        CliRig rig;
        rig.set_ports({});
        rig.device().set_reboot_silence_ms(300);
        Hub hub;
        hub.plug("SNA", rig.port());
        const QString report = dir.filePath("passed.jsonl");
        // Port, serial number and status 0 are enough for the line to take the board as passed.
        QVERIFY(write_file(report, QStringLiteral(R"({"port":"%1","serial":"SNA","status":0})"
                                                  "\n")
                                       .arg(hub.link("SNA"))
                                       .toUtf8()));
        const QStringList arguments{"line",   "-p", hub.pattern(), "--image",  image_file(),
                                    "--wait", "10", "--fast",      "--report", report};
        {
            // A skipped board adds no record, so the wait has to watch the error output instead of
            // the report.
            std::thread ctrl_c =
                interrupt_when(rig, [&] { return !rig.err_lines().filter(hub.link("SNA") + ": skipped").isEmpty(); });
            QCOMPARE(rig.run(arguments), exit_status::OK);
            ctrl_c.join();
            QCOMPARE(rig.requests_seen(), 0);
            QCOMPARE(records_in(report).size(), 1);
        }
        // A new device under the same link name: to the line it is still SNA, which the report
        // lists as passed.
        CliRig again;
        again.set_ports({});
        again.device().set_reboot_silence_ms(300);
        hub.unplug("SNA");
        hub.plug("SNA", again.port());
        // The report already holds one record, so the second one is the new run's; records are
        // appended, which makes it the last.
        std::thread ctrl_c = interrupt_when(again, [&] { return records_in(report).size() >= 2; });
        QCOMPARE(again.run(QStringList(arguments) << "--again"), exit_status::OK);
        ctrl_c.join();
        QCOMPARE(records_in(report).last()["status"].toInt(), exit_status::OK);
    }

    void line_interruptedMidFlash_sendsNoApply_endsWithTheBoardsStatus()
    {
        CliRig rig;
        rig.set_ports({});
        Hub hub;
        hub.plug("SNA", rig.port());
        CliEnvironment &environment = rig.environment;
        auto chunks = std::make_shared<int>(0);
        rig.device().set_hook(
            [&environment, chunks](const Request &request, int, const SimulatedDevice::ModelCall &model) {
                // Fires on the device's own thread in the middle of the upload, and the chunk is
                // still answered. This also ends the run, so no helper thread is needed.
                if (is_frame(request, df::CMD_CHUNK) && ++*chunks == 2)
                    environment.interrupts.fire();
                return model();
            });
        const QString report = dir.filePath("interrupted.jsonl");
        QFile::remove(report);
        const int status =
            rig.run({"line", "-p", hub.pattern(), "--image", image_file(), "--fast", "--report", report});
        // Ctrl-C is how a line ends: its status is the worst board's, not the signal's.
        QCOMPARE(status, exit_status::FAILED);
        QVERIFY(!frame_codes(rig.device()).contains(df::CMD_APPLY));
        const QList<QJsonObject> records = records_in(report);
        QCOMPARE(records.size(), 1);
        // An interrupted flash still gets its record, and the summary counts the board as failed,
        // not as lost.
        QCOMPARE(step_names(records.first()), QStringList({"check ok", "flash interrupted"}));
        QVERIFY2(rig.out().contains("1 board(s): 0 passed, 1 failed, 0 lost"), qPrintable(rig.out()));
    }

    void line_all_servesNewStationsOnly_probesEachPortOnce()
    {
        CliRig rig(2);
        rig.device(0).set_reboot_silence_ms(300);
        rig.device(1).set_device_type("OtherBox");
        QTemporaryDir dev;
        // Stands in for /dev, so the test can make a device node appear there.
        rig.environment.device_folders = {dev.path()};
        rig.set_ports({CliRig::port_info(rig.port(1), "ZELVO-SIM-1")});
        const QString report = dir.filePath("all.jsonl");
        QFile::remove(report);
        std::thread plug([&] {
            // The other box probed first; then the station appears, as /dev shows it.
            const QDeadlineTimer limit(10000);
            while (rig.device(1).commands().isEmpty() && !limit.hasExpired())
                QThread::msleep(20);
            // Gives the line time to finish with the other box before the port list changes.
            QThread::msleep(200);
            // The list changes before the node appears, so a look set off by the new file already
            // finds the station. The other box stays listed, which gives the line a chance to
            // probe it a second time.
            rig.set_ports(
                {CliRig::port_info(rig.port(1), "ZELVO-SIM-1"), CliRig::port_info(rig.port(0), "ZELVO-SIM-0")});
            write_file(dev.filePath("ttyACM0"), "");
        });
        std::thread ctrl_c = interrupt_when(rig, [&] { return !records_in(report).isEmpty(); });
        const int status =
            rig.run({"line", "--all", "--image", image_file(), "--wait", "10", "--fast", "--report", report});
        plug.join();
        ctrl_c.join();
        QVERIFY2(status == exit_status::OK, qPrintable(rig.err()));
        const QList<QJsonObject> records = records_in(report);
        QVERIFY2(records.size() == 1, qPrintable(rig.err()));
        QCOMPARE(records.first()["port"].toString(), rig.port(0));
        QCOMPARE(records.first()["serial"].toString(), QStringLiteral("ZELVO-SIM-0"));
        QCOMPARE(records.first()["status"].toInt(), exit_status::OK);
        // Exactly one question: its answer names another device type, so the box is left alone and
        // later looks do not ask again.
        QVERIFY2(rig.device(1).commands() == QStringList{"device?"}, qPrintable(rig.device(1).commands().join(' ')));
    }

    void line_onATerminal_drawsATableNoWiderThanIt()
    {
        CliRig rig;
        rig.set_ports({});
        rig.device().set_reboot_silence_ms(300);
        rig.environment.err_is_terminal = true;
        // The link's file name alone is 31 characters, before its folder is added, so a row has to
        // be shortened to fit.
        rig.environment.terminal_columns = 40;
        Hub hub;
        hub.plug("SNA", rig.port());
        const QString report = dir.filePath("table.jsonl");
        QFile::remove(report);
        std::thread ctrl_c = interrupt_when(rig, [&] { return !records_in(report).isEmpty(); });
        QCOMPARE(rig.run({"line", "-p", hub.pattern(), "--image", image_file(), "--wait", "10", "--fast", "--report",
                          report}),
                 exit_status::OK);
        ctrl_c.join();
        // Drawn in place: the header and a row per board, redrawn from the header's line.
        const QString err = rig.err();
        QVERIFY2(err.contains("line: 0 passed, 0 failed, 1 under way"), qPrintable(err));
        // Cursor up one line, then erase to the end of that line: the table is redrawn in place.
        QVERIFY(err.contains("\033[A\033[K"));
        // Cuts the output at each redraw sequence and newline, so that each piece is one line as
        // it was drawn.
        static const QRegularExpression breaks(R"(\r\x1b\[K|\x1b\[A\x1b\[K|\n)");
        int table_lines = 0;
        for (const QString &piece : err.split(breaks)) {
            // Compares only the start of the path, since a row may cut the rest. The upload's
            // "bytes in" message starts with the same path but is not a table row.
            if (piece.startsWith(hub.link("SNA").left(20)) && !piece.contains(" bytes in ")) {
                ++table_lines;
                // At most 39 characters: a row that wrapped would take two screen lines, and
                // moving up one line per row would no longer reach the header.
                QVERIFY2(piece.size() < 40, qPrintable(piece));
            }
        }
        // Without this the test would also pass if the loop had matched no row at all.
        QVERIFY(table_lines > 0);
        QVERIFY2(rig.out().contains("1 board(s): 1 passed, 0 failed, 0 lost"), qPrintable(rig.out()));
    }

    void line_twoBoardsWithOneSerialNumber_theSecondNotServed_countedFailed()
    {
        CliRig rig(2);
        rig.set_ports({});
        rig.device(0).set_reboot_silence_ms(300);
        Hub hub;
        hub.plug("SNA", rig.port(0));
        // Its name sorts first: the board the line already serves keeps the serial number.
        const QString twin = QFileInfo(hub.link("SNA")).dir().filePath("usb-Acme_Twin_SNA-if00");
        const QString report = dir.filePath("twins.jsonl");
        QFile::remove(report);
        // The twin may appear only after the line has announced SNA; otherwise both could be found
        // in one look and the first would not yet be under way.
        std::thread plug([&] {
            const QDeadlineTimer limit(30000);
            while (rig.err_lines().filter(hub.link("SNA") + ": new board").isEmpty() && !limit.hasExpired())
                QThread::msleep(20);
            QFile::link(rig.port(1), twin);
        });
        // The record and the complaint can come in either order, so the line is stopped only once
        // both are there.
        std::thread ctrl_c = interrupt_when(rig, [&] {
            return !records_in(report).isEmpty() && !rig.err_lines().filter(twin + ": same serial").isEmpty();
        });
        const int status = rig.run(
            {"line", "-p", hub.pattern(), "--image", image_file(), "--wait", "10", "--fast", "--report", report});
        plug.join();
        ctrl_c.join();
        QCOMPARE(status, exit_status::FAILED);
        QCOMPARE(rig.err_lines().filter(twin + ": ").first(),
                 twin + ": same serial number SNA as " + hub.link("SNA") + ", not served");
        // Said once, although the twin's link stays in place for the later looks.
        QCOMPARE(rig.err_lines().filter(twin + ": ").size(), 1);
        QVERIFY2(rig.out().contains("2 board(s): 1 passed, 1 failed, 0 lost"), qPrintable(rig.out()));
        QCOMPARE(rig.device(1).requests().size(), 0);
        const QList<QJsonObject> records = records_in(report);
        // The twin shows up in the messages and the summary but gets no record, since it was never
        // served.
        QCOMPARE(records.size(), 1);
        QCOMPARE(records.first()["port"].toString(), hub.link("SNA"));
        QCOMPARE(records.first()["status"].toInt(), exit_status::OK);
    }

    void line_secondNameOfABoardUnderWay_isTheSameBoard_neverOpenedTwice()
    {
        // Found first under a plain link of one pattern; once its upload runs, a udev-style link
        // (which names a serial number, so another key) appears in a pattern given before it.
        CliRig rig;
        rig.set_ports({});
        rig.device().set_reboot_silence_ms(300);
        Hub hub;
        QTemporaryDir plain;
        const QString first_name = plain.filePath("board-1");
        QVERIFY(QFile::link(rig.port(), first_name));
        auto chunks = std::make_shared<int>(0);
        const QString port = rig.port();
        rig.device().set_hook(
            [&hub, chunks, port](const Request &request, int, const SimulatedDevice::ModelCall &model) {
                if (!is_frame(request, df::CMD_CHUNK))
                    return model();
                // By the second chunk the board is under way, so the new name appears while its
                // port is in use.
                if (++*chunks == 2)
                    hub.plug("SNA", port);
                // Slow enough that the line looks again while the upload still runs.
                return reply::delayed(model(), 300);
            });
        const QString image = dir.filePath("eight-chunks.bin");
        // With 1024 bytes to a chunk this makes eight, each held back 300 ms: about 2.4 s of
        // upload, time for several looks at 0.5 s apart.
        QVERIFY(write_file(image, image_with_version(8 * 1024, 2, 1, 0)));
        const QString report = dir.filePath("two-names.jsonl");
        QFile::remove(report);
        std::thread ctrl_c = interrupt_when(rig, [&] { return !records_in(report).isEmpty(); });
        const int status = rig.run({"line", "-p", hub.pattern(), "-p", plain.filePath("board-*"), "--image", image,
                                    "--wait", "10", "--fast", "--report", report});
        ctrl_c.join();
        QVERIFY2(status == exit_status::OK, qPrintable(rig.err()));
        QCOMPARE(rig.err_lines().filter(": new board").size(), 1);
        const QList<QJsonObject> records = records_in(report);
        QCOMPARE(records.size(), 1);
        // The board keeps the name it was first found under, even though the other pattern comes
        // first on the command line.
        QCOMPARE(records.first()["port"].toString(), first_name);
        QCOMPARE(step_names(records.first()), QStringList({"check ok", "flash ok", "reboot ok"}));
        // Only the line's own board check asked it for its type.
        QCOMPARE(rig.device().commands().count("device?"), 1);
    }

    void line_reportThatCannotTakeARecord_keepsNoHalf_saysSo_exitsOne_data()
    {
        QTest::addColumn<bool>("full_disk"); // else the process's file size limit
        QTest::addColumn<QString>("reason");
        // The reasons are the system's texts for EFBIG and ENOSPC, which the line has to pass on
        // in its messages.
        QTest::newRow("file size limit, anywhere") << false << "File too large";
        QTest::newRow("full file system, as root") << true << "No space left on device";
    }
    void line_reportThatCannotTakeARecord_keepsNoHalf_saysSo_exitsOne()
    {
        QFETCH(bool, full_disk);
        QFETCH(QString, reason);
        QTemporaryDir space;
        bool mounted = false;
        if (full_disk) {
            if (::geteuid() != 0)
                QSKIP("a full file system is a small tmpfs mounted here, which needs root");
            if (::mount("tmpfs", QFile::encodeName(space.path()).constData(), "tmpfs", 0, "size=64k") != 0)
                QSKIP(qPrintable(QStringLiteral("cannot mount a tmpfs: ") + QString::fromLocal8Bit(strerror(errno))));
            mounted = true;
        }
        // Runs on every way out, failed checks included. It is declared after `space`, so the
        // unmounting comes before the temporary folder is deleted; MNT_DETACH works even while
        // files there are open.
        const auto unmount = qScopeGuard([&] {
            if (mounted)
                ::umount2(QFile::encodeName(space.path()).constData(), MNT_DETACH);
        });
        // Another board's record, then blanks up to a few bytes short of a page: room for the start
        // of the next record and no more.
        constexpr int page = 4096;
        constexpr int room = 40;
        QByteArray before = R"({"port":"/dev/old","serial":"OLD","status":0,"steps":[]})"
                            "\n";
        // The record above is 57 bytes with its newline, so 4096 - 40 - 57 - 1 = 3998 blanks
        // follow and the file ends at byte 4056, 40 short of the page.
        before += QByteArray(page - room - int(before.size()) - 1, ' ') + '\n';
        const QString report = space.filePath("line.jsonl");
        QVERIFY(write_file(report, before));
        const QString filler = space.filePath("filler");
        if (full_disk) {
            const int fd = ::open(QFile::encodeName(filler).constData(), O_WRONLY | O_CREAT, 0600);
            QVERIFY(fd >= 0);
            const QByteArray block(page, 'f');
            // Fills the file system until a write fails. The report was written first, so it
            // already owns its page and can still grow by those 40 bytes.
            while (::write(fd, block.constData(), size_t(block.size())) > 0) {}
            ::close(fd);
        }

        CliRig rig(2);
        rig.set_ports({});
        rig.device(0).set_reboot_silence_ms(300);
        rig.device(1).set_reboot_silence_ms(300);
        Hub hub;
        hub.plug("SNA", rig.port(0));
        rlimit limit{};
        ::getrlimit(RLIMIT_FSIZE, &limit);
        // The limit holds for the whole process and must be put back. Only the soft limit is
        // lowered, so raising it again needs no privilege.
        const rlimit unlimited = limit;
        // By default this signal ends the process; when it is ignored, the write fails with EFBIG
        // instead. So it has to be set before the limit is lowered.
        const auto old_action = std::signal(SIGXFSZ, SIG_IGN);
        if (!full_disk) {
            // 4056 + 40 = 4096 bytes. It applies to other files too, but the 2500-byte image
            // written during the run stays below it.
            limit.rlim_cur = rlim_t(before.size() + room);
            QCOMPARE(::setrlimit(RLIMIT_FSIZE, &limit), 0);
        }
        // Once the first board's record has failed, room again, and the second board comes.
        std::thread line_side([&] {
            const QDeadlineTimer deadline(30000);
            while (!rig.out().contains(hub.link("SNA") + ": passed") && !deadline.hasExpired())
                QThread::msleep(20);
            if (full_disk)
                QFile::remove(filler);
            else
                ::setrlimit(RLIMIT_FSIZE, &unlimited);
            hub.plug("SNB", rig.port(1));
            // Looks at the last record and not at the count, because the line of blanks also
            // counts as one in records_in().
            const auto served_b = [&] {
                const QList<QJsonObject> records = records_in(report);
                return !records.isEmpty() && records.last()["serial"] == QStringLiteral("SNB");
            };
            while (!served_b() && !deadline.hasExpired())
                QThread::msleep(20);
            rig.environment.interrupts.fire();
        });
        const int status = rig.run(
            {"line", "-p", hub.pattern(), "--image", image_file(), "--wait", "10", "--fast", "--report", report});
        line_side.join();
        ::setrlimit(RLIMIT_FSIZE, &unlimited);
        // Only after the limit is back, so that no write can meet the low limit with the default
        // action in force.
        std::signal(SIGXFSZ, old_action);

        // Both boards passed, yet a result that could not be recorded fails the line.
        QCOMPARE(status, exit_status::FAILED);
        const QString why = report + ": " + reason;
        QVERIFY2(rig.err_lines().contains("zelvo-cli: cannot write the report: " + why), qPrintable(rig.err()));
        const QStringList out = rig.out().split('\n');
        // The missing record must be told in three places on the output: the board's own message,
        // its table row and the final count.
        QVERIFY2(out.contains(QRegularExpression("^" + QRegularExpression::escape(hub.link("SNA"))
                                                 + R"(: passed \(.+\); not in the report: )"
                                                 + QRegularExpression::escape(why) + "$")),
                 qPrintable(rig.out()));
        QVERIFY2(out.contains(QRegularExpression("^" + QRegularExpression::escape(hub.link("SNA"))
                                                 + R"(\s+SNA\s+passed, not in the report\s+\d+\.\d s)")),
                 qPrintable(rig.out()));
        QVERIFY2(out.contains("2 board(s): 2 passed, 0 failed, 0 lost; 1 not in the report"), qPrintable(rig.out()));

        // The failed record left nothing behind; the next one starts on a line of its own.
        QFile file(report);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray after = file.readAll();
        // The old content is unchanged and the bytes of SNA's record that did fit are gone again.
        QCOMPARE(after.left(before.size()), before);
        const QList<QByteArray> added = after.mid(before.size()).split('\n');
        QCOMPARE(added.size(), 2); // one line and its end
        QCOMPARE(QJsonDocument::fromJson(added.first())["serial"].toString(), QStringLiteral("SNB"));
        // Reads the file back with the line's own reader: no warnings and two records, OLD and
        // SNB. The blanks count for nothing and SNA is absent.
        LineReport reread;
        QCOMPARE(reread.open(report, LineReport::Use::Check), QString());
        QCOMPARE(reread.warnings(), QStringList());
        QCOMPARE(reread.records(), 2);
    }

    void line_imageWithoutHeader_refusedAtTheStart()
    {
        const QString path = dir.filePath("bare.bin");
        QVERIFY(write_file(path, image_without_header(2000)));
        CliRig rig;
        // Returns without any interrupt, because the image is refused before the line starts to
        // look for boards.
        QCOMPARE(rig.run({"line", "--all", "--image", path}), exit_status::FAILED);
        QVERIFY2(rig.err_lines().last().contains("no metadata header"), qPrintable(rig.err()));
        QVERIFY2(
            rig.err_lines().last().endsWith("give it one with zelvo-cli image make --version X.Y.Z " + path + " OUT"),
            qPrintable(rig.err()));
        QCOMPARE(rig.requests_seen(), 0);
    }
};

// Runs the private slots as tests without needing a display. The class is declared in a .cpp file,
// so moc's output has to be included after it.
QTEST_GUILESS_MAIN(TestCliLine)
#include "test_cli_line.moc"
