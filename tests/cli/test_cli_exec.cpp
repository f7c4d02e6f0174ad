/*
 * Starts the built command-line tool as a child process and judges it from outside, by its exit
 * code or ending signal, its two output streams and what the simulated device received. Plain
 * cases go through run(), which waits for the end and collects everything. Signal cases keep their
 * own QProcess: they set the child's signal handling before it starts, wait until the device or
 * /proc shows that the program has reached a certain point, send the signal and then check both
 * sides. Device hooks slow down or withhold answers, so that this point lasts long enough to be
 * hit. A hook therefore has to be set before the device and the program start.
 */
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <csignal>
#include <fcntl.h>
#include <memory>
#include <sys/resource.h>
#include <unistd.h>

#include "cli_rig.h"
#include "device_frames.h"
#include "exit_status.h"

namespace df = device_frames;

// The real zelvo-cli as a child process: what main() adds to the library (exit statuses, the
// streams, SIGINT) and what it links. It sees the machine's own ports, so nothing here probes.
class TestCliExec : public QObject
{
    Q_OBJECT

private:
    // An upper bound for waits that are expected to succeed, so a passing test does not spend this
    // time. Where speed itself is checked, INTERRUPTED_END_MS is used instead.
    static constexpr int EXIT_TIMEOUT_MS = 30000;
    // An interrupted run ends well before the shortest wait it cut short (INIT's 15 s, a test's 20 s).
    static constexpr int INTERRUPTED_END_MS = 5000;
    // How long a program stuck in a write is watched to be still running.
    static constexpr int STILL_RUNNING_MS = 500;
    // Enough for the program, not for a 3 GiB image.
    static constexpr rlim_t ADDRESS_SPACE_LIMIT = rlim_t(1) << 30;

    // What one finished run left behind. The defaults also stand for a run that did not finish: a
    // process cannot exit with -1, so comparing the status with any real one fails.
    struct Finished
    {
        int status = -1;
        bool crashed = false;
        QString out;
        QString err;
    };

    // ZELVO_CLI_BIN has to expand to a string literal, because QStringLiteral builds its data at
    // compile time.
    static QString binary() { return QStringLiteral(ZELVO_CLI_BIN); }

    // Starts the tool with the ending signals as a terminal's program gets them, whatever this test
    // inherited (a script's background job ignores SIGINT, nohup SIGHUP, and an ignored one stays
    // ignored); whether it started.
    static bool start_with_default_signals(QProcess &process, const QStringList &arguments)
    {
        // The modifier runs in the child between fork and exec, where only async-signal-safe calls
        // such as signal() are allowed. A default or ignored disposition survives exec, so the
        // tool starts with exactly what is set here, and the test's own process is unaffected.
        process.setChildProcessModifier([] {
            for (const int signal_number : {SIGINT, SIGTERM, SIGHUP})
                std::signal(signal_number, SIG_DFL);
        });
        // waitForStarted() returns true only once the program has been executed, so a caller may
        // use processId() as a target for kill() afterwards.
        process.start(binary(), arguments);
        return process.waitForStarted();
    }

    // Waits until the signal's bit in a signal-mask line of /proc/PID/status is `set` (or not).
    static bool wait_for_status_field(pid_t pid, const QByteArray &field, int signal_number, bool set)
    {
        // Polls, since the kernel offers no notice of a change of mask. SigBlk is the set the main
        // thread blocks; ShdPnd holds signals sent to the whole process and not yet taken. The
        // result is false after the time-out, and also when the file cannot be opened, as when the
        // process is gone.
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < EXIT_TIMEOUT_MS) {
            QFile status(QStringLiteral("/proc/%1/status").arg(pid));
            if (!status.open(QIODevice::ReadOnly))
                return false;
            for (const QByteArray &line : status.readAll().split('\n')) {
                // The colon is part of the match, so that a longer field name with the same
                // beginning is not taken for this one.
                if (line.startsWith(field + ":")) {
                    // The mask is hexadecimal, with signal n at bit n - 1. SIGINT is 2, so a mask
                    // ending in 2 is shifted right by one and leaves 1: the bit is set.
                    const quint64 mask = line.mid(field.size() + 1).trimmed().toULongLong(nullptr, 16);
                    if (((mask >> (signal_number - 1)) & 1U) == (set ? 1U : 0U))
                        return true;
                }
            }
            QThread::msleep(10);
        }
        return false;
    }

    // For commands that end by themselves. The child keeps the signal handling it inherits, which
    // is why tests that send signals start their process differently.
    static Finished run(const QStringList &arguments)
    {
        QProcess process;
        process.start(binary(), arguments);
        Finished finished;
        // Also taken when the program could not be started. A child still running is killed by
        // QProcess's destructor on return, so none outlives the test.
        if (!process.waitForFinished(EXIT_TIMEOUT_MS))
            return finished;
        // For a process ended by a signal, exitCode() gives the signal's number on Unix, so the
        // status means an exit status only if `crashed` is false.
        finished.status = process.exitCode();
        finished.crashed = process.exitStatus() == QProcess::CrashExit;
        finished.out = QString::fromUtf8(process.readAllStandardOutput());
        finished.err = QString::fromUtf8(process.readAllStandardError());
        return finished;
    }

private slots:
    void exitStatusAndStreams_data()
    {
        // Each row is one complete command line. Standard output is compared by its start, so the
        // help rows do not have to repeat the whole text, whereas standard error has to match to
        // the last character.
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("out"); // the start of standard output
        QTest::addColumn<QString>("err"); // all of standard error: one line per error
        QTest::newRow("--help") << QStringList{"--help"} << exit_status::OK
                                << "Usage: zelvo-cli COMMAND [options] [arguments]\n"
                                << "";
        QTest::newRow("--version") << QStringList{"--version"} << exit_status::OK << "zelvo-cli 1.0.0\n"
                                   << "";
        QTest::newRow("help COMMAND") << QStringList{"help", "flash"} << exit_status::OK
                                      << "Usage: zelvo-cli flash [options] IMAGE\n"
                                      << "";
        QTest::newRow("COMMAND --help") << QStringList{"set", "--help"} << exit_status::OK
                                        << "Usage: zelvo-cli set [options] KEY=VALUE...\n"
                                        << "";
        QTest::newRow("unknown command") << QStringList{"frobnicate"} << exit_status::USAGE << ""
                                         << "zelvo-cli: unknown command 'frobnicate' (see 'zelvo-cli help')\n";
        QTest::newRow("an empty port name is a usage error")
            << QStringList{"info", "-p", ""} << exit_status::USAGE << ""
            << "zelvo-cli: -p needs a port name, not an empty text (see 'zelvo-cli help info')\n";
        // The document is expected as text, so spacing and key order count: compact, with the keys
        // sorted as QJsonObject keeps them. Its error leaves out the hint about help, which is
        // only for the reader of standard error.
        QTest::newRow("an unknown command with --json: a document")
            << QStringList{"bogus", "--json"} << exit_status::USAGE
            << "{\"command\":null,\"devices\":[],\"error\":\"unknown command 'bogus'\",\"ok\":false,\"status\":2}\n"
            << "zelvo-cli: unknown command 'bogus' (see 'zelvo-cli help')\n";
        QTest::newRow("a port that cannot be opened")
            << QStringList{"info", "-p", "/dev/zelvo-no-such-port"} << exit_status::NO_LINK << ""
            << "/dev/zelvo-no-such-port: error: cannot open the port: No such file or directory; plug the device in, "
               "or run 'zelvo-cli ports' to list the ports\n";
    }
    void exitStatusAndStreams()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, status);
        QFETCH(QString, out);
        QFETCH(QString, err);
        const Finished finished = run(arguments);
        QCOMPARE(finished.status, status);
        // An empty expectation means nothing at all on that stream.
        QVERIFY2(out.isEmpty() ? finished.out.isEmpty() : finished.out.startsWith(out), qPrintable(finished.out));
        // Both sides turn an empty text into a null QString, so the two kinds of empty are treated
        // alike. Any other text must be equal as a whole: one extra warning line fails the row.
        QCOMPARE(finished.err.isEmpty() ? QString() : finished.err, err.isEmpty() ? QString() : err);
    }

    void help_namesEveryCommand()
    {
        const Finished finished = run({"--help"});
        // The line break, two spaces and trailing space tie the match to an entry of the command
        // list. Without them "get" or "test" could be found inside another word or a description.
        // A new command is covered only once its name is added here.
        for (const char *command :
             {"ports", "info", "get", "set", "backup", "restore", "flash", "test", "ping", "help"})
            QVERIFY2(finished.out.contains(QStringLiteral("\n  %1 ").arg(QLatin1String(command))), command);
    }

    void deviceCommand_onASimulatedPort()
    {
        SimulatedDevice device;
        QVERIFY(device.start());
        // The two keys are asked for in this order and have to come back in it, one per line.
        const Finished finished = run({"get", "-p", device.port_path(), "mode", "port"});
        QCOMPARE(finished.status, exit_status::OK);
        QCOMPARE(finished.out, QStringLiteral("mode=MOAS\nport=28050\n"));

        const Finished failed = run({"info", "-p", "/dev/zelvo-no-such-port", "--json"});
        QCOMPARE(failed.status, exit_status::NO_LINK);
        const QJsonObject document = QJsonDocument::fromJson(failed.out.toUtf8()).object();
        // The default of true makes a document without "ok" fail here. With toBool() alone, a
        // missing key, or text that is not JSON, would read as false and pass.
        QCOMPARE(document["ok"].toBool(true), false);
        QCOMPARE(document["status"].toInt(), exit_status::NO_LINK);
    }

    void endingSignal_cancelsAtOnce_reportsThenEndsByIt_data()
    {
        // The request count places the signal by the progress of the conversation, not by the
        // clock, so the rows hold on a slow machine too. For flash it also selects the hook's
        // behaviour: 2 leaves INIT unanswered, while 5 lets INIT through and slows the chunks.
        QTest::addColumn<int>("signal_number");
        QTest::addColumn<QString>("command");
        QTest::addColumn<int>("requests"); // how many the device has seen when the signal comes
        QTest::addColumn<QString>("error");
        // INIT's wait would last 15 s, the walk test's 20 s, the pings' 0.3 s each.
        QTest::newRow("Ctrl-C during INIT's wait") << int(SIGINT) << "flash" << 2 << "cancelled before APPLY";
        QTest::newRow("Ctrl-C between chunks") << int(SIGINT) << "flash" << 5 << "cancelled before APPLY";
        QTest::newRow("Ctrl-C during a test") << int(SIGINT) << "test" << 2 << "interrupted";
        QTest::newRow("Ctrl-C during pings") << int(SIGINT) << "ping" << 3 << "interrupted";
        // A service manager's stop, and a closed SSH connection: handled alike.
        QTest::newRow("SIGTERM during a test") << int(SIGTERM) << "test" << 2 << "interrupted";
        QTest::newRow("SIGHUP between chunks") << int(SIGHUP) << "flash" << 5 << "cancelled before APPLY";
    }
    void endingSignal_cancelsAtOnce_reportsThenEndsByIt()
    {
        QFETCH(int, signal_number);
        QFETCH(QString, command);
        QFETCH(int, requests);
        QFETCH(QString, error);
        SimulatedDevice device;
        // Long enough that the walk test cannot end by itself within INTERRUPTED_END_MS, which
        // would look like a prompt cancellation.
        device.set_diag_duration_ms(20000);
        // model() yields the simulated device's normal answer, so each branch either passes that
        // on, delays it or withholds it. Text requests are sorted out first, because the checks on
        // cmd below are meant for frames.
        device.set_hook([requests](const Request &request, int, const SimulatedDevice::ModelCall &model) {
            if (request.kind != Request::Frame)
                return request.command == "ping?" ? reply::silence() : model();
            // A silent INIT, or slow chunks so the upload is surely still running.
            if (request.cmd == df::CMD_INIT && requests == 2)
                return reply::silence();
            return request.cmd == df::CMD_CHUNK ? reply::delayed(model(), 100) : model();
        });
        QVERIFY(device.start());
        QTemporaryDir dir;
        const QString image = dir.filePath("image.bin");
        QVERIFY(write_file(image, image_with_version(20 * 1024, 2, 0, 0)));
        QStringList arguments{command, "-p", device.port_path(), "--json"};
        // Each command is given more work than the test waits for. A hundred pings at 0.3 s each
        // take 30 s, against the 5 s allowed after the signal.
        arguments.append(command == "flash"  ? QStringList{image, "--fast"}
                         : command == "test" ? QStringList{"walk"}
                                             : QStringList{"-c", "100"});

        QProcess process;
        QVERIFY(start_with_default_signals(process, arguments));
        // Returns when the device has seen the request, not when it has answered it, so the
        // program is still waiting for the answer when the signal arrives.
        QVERIFY(device.wait_for_requests(requests, EXIT_TIMEOUT_MS));
        ::kill(pid_t(process.processId()), signal_number);
        // Far sooner than any of the waits would have ended by themselves.
        QVERIFY(process.waitForFinished(INTERRUPTED_END_MS));
        // CrashExit is QProcess's word for a process ended by a signal, and exitCode() is then the
        // signal's number. A program that caught the signal and called exit() would report
        // NormalExit and fail here, even with a matching status.
        QCOMPARE(process.exitStatus(), QProcess::CrashExit);
        QCOMPARE(process.exitCode(), signal_number);
        // Looks at what reached the device, not at what the tool says: a cancelled upload must not
        // have been followed by the frame that applies it.
        QVERIFY(!frame_codes(device).contains(df::CMD_APPLY));
        const QString err = QString::fromUtf8(process.readAllStandardError());
        // Only the end is fixed. Progress lines may come before it, but nothing may follow the
        // error.
        QVERIFY2(err.endsWith(device.port_path() + ": error: " + error + "\n"), qPrintable(err));
        // The document came before the signal.
        const QJsonObject document = QJsonDocument::fromJson(process.readAllStandardOutput()).object();
        // The process itself has no exit status, having been ended by a signal, so the document is
        // the place where this number can be read.
        QCOMPARE(document["status"].toInt(), exit_status::by_signal(signal_number));
        QCOMPARE(document["devices"].toArray().first()["error"].toString(), error);
    }

    void endingSignal_duringSetOrRestore_finishesWhatItBegan_thenEndsByIt_data()
    {
        QTest::addColumn<int>("signal_number");
        QTest::addColumn<QString>("command");
        QTest::addColumn<int>("requests"); // how many the device has seen when the signal comes
        // After the first setting the device holds part of what was asked: the rest, the save and
        // the read-back follow, each within its own time-out.
        QTest::newRow("SIGTERM between the settings of set") << int(SIGTERM) << "set" << 2;
        QTest::newRow("SIGHUP between the settings of restore") << int(SIGHUP) << "restore" << 3;
        QTest::newRow("Ctrl-C between the settings of set") << int(SIGINT) << "set" << 3;
    }
    void endingSignal_duringSetOrRestore_finishesWhatItBegan_thenEndsByIt()
    {
        QFETCH(int, signal_number);
        QFETCH(QString, command);
        QFETCH(int, requests);
        SimulatedDevice device;
        // Slow setters, so that the signal surely lands while they are under way.
        device.set_hook([](const Request &request, int, const SimulatedDevice::ModelCall &model) {
            // A setter is recognised by its '='. "save" and "config?" have none, so the save and
            // the read-back are answered at normal speed.
            const bool setter = request.kind == Request::Text && request.command.contains('=');
            return setter ? reply::delayed(model(), 300) : model();
        });
        QVERIFY(device.start());
        QTemporaryDir dir;
        const QString backup = dir.filePath("station.json");
        // The mode, address, port and user are the same as in the arguments of set below, so one
        // group of checks at the end serves both commands.
        const QJsonObject settings{
            {"mode", "MQTT"},         {"transport", "TCP"},           {"dhcp", "off"},
            {"ip", "10.1.2.3"},       {"gateway", "10.1.2.1"},        {"netmask", "255.255.0.0"},
            {"port", "4000"},         {"broker", "mqtt.example.org"}, {"mqtt_client", "station-7"},
            {"mqtt_user", "operator"}};
        QVERIFY(write_file(backup, QJsonDocument(QJsonObject{{"format_version", 1},
                                                             {"device", "StationZelvo"},
                                                             {"firmware_version", "1.2.3"},
                                                             {"settings", settings}})
                                       .toJson()));
        QStringList arguments{command, "-p", device.port_path(), "--json"};
        arguments += command == "set" ? QStringList{"mode=MQTT", "ip=10.1.2.3", "port=4000", "mqtt_user=operator"}
                                      : QStringList{backup};

        QProcess process;
        QVERIFY(start_with_default_signals(process, arguments));
        QVERIFY(device.wait_for_requests(requests, EXIT_TIMEOUT_MS));
        ::kill(pid_t(process.processId()), signal_number);
        // The longer bound applies here, because the program is expected to finish the remaining
        // settings, the save and the read-back before it ends.
        QVERIFY(process.waitForFinished(EXIT_TIMEOUT_MS));
        QCOMPARE(process.exitStatus(), QProcess::CrashExit);
        QCOMPARE(process.exitCode(), signal_number);
        const QString err = QString::fromUtf8(process.readAllStandardError());
        const QJsonObject document = QJsonDocument::fromJson(process.readAllStandardOutput()).object();
        QCOMPARE(document["status"].toInt(), exit_status::by_signal(signal_number));
        const QJsonObject result = document["devices"].toArray().first().toObject();
        const QStringList sent = device.commands();
        // Searched for anywhere in standard error, since the work goes on after this notice and
        // may add lines of its own.
        QVERIFY2(err.contains(device.port_path()
                              + ": interrupted: the settings under way, their save to flash and the read-back are "
                                "finished first\n"),
                 qPrintable(err));
        // The device's result and the way the process ended are separate: the settings were
        // written and verified, so "ok" is true although the status above is the signal's.
        QCOMPARE(result["ok"].toBool(), true);
        QCOMPARE(result["data"]["verified"].toBool(), true);
        // The read-back has to come after the save and be the last thing sent. Settings sent after
        // the save, or a missing read-back, change these two entries.
        QCOMPARE(sent.mid(sent.size() - 2), QStringList({"save", "config?"}));
        // Read from the simulated device's saved configuration, so the tool's own report is not
        // relied on. mqtt_user is the last argument of set: finding it saved shows that the
        // settings still to come when the signal arrived were sent as well.
        QCOMPARE(device.saved_config("mode"), QStringLiteral("MQTT"));
        QCOMPARE(device.saved_config("mqtt_user"), QStringLiteral("operator"));
        QCOMPARE(device.saved_config("port"), QStringLiteral("4000"));
    }

    void endingSignal_duringALine_recordsTheBoardInterrupted_andTheSummary_data()
    {
        QTest::addColumn<int>("signal_number");
        QTest::newRow("SIGTERM") << int(SIGTERM);
        QTest::newRow("SIGHUP") << int(SIGHUP);
    }
    void endingSignal_duringALine_recordsTheBoardInterrupted_andTheSummary()
    {
        QFETCH(int, signal_number);
        SimulatedDevice device;
        // The hook counts while the test's thread reads, hence the atomic. Sharing ownership keeps
        // the counter alive for as long as either the hook or the test holds it.
        auto chunks = std::make_shared<std::atomic<int>>(0);
        device.set_hook([chunks](const Request &request, int, const SimulatedDevice::ModelCall &model) {
            // Only chunks are counted and slowed, so the counter stays at zero through the steps
            // before the upload.
            if (request.kind != Request::Frame || request.cmd != df::CMD_CHUNK)
                return model();
            ++*chunks;
            return reply::delayed(model(), 100);
        });
        QVERIFY(device.start());
        QTemporaryDir dir;
        const QString image = dir.filePath("image.bin");
        QVERIFY(write_file(image, image_with_version(20 * 1024, 2, 0, 0)));
        QTemporaryDir hub;
        // A directory of its own holds just this link, so the pattern finds one board and neither
        // the image nor the report. QProcess uses no shell, so `usb-*` reaches the tool
        // unexpanded.
        QVERIFY(QFile::link(device.port_path(), hub.filePath("usb-Zelvo_StationZelvo_SNA-if00")));
        const QString report = dir.filePath("line.jsonl");

        QProcess process;
        QVERIFY(start_with_default_signals(
            process, {"line", "-p", hub.filePath("usb-*"), "--image", image, "--fast", "--report", report}));
        // Two chunks prove that the upload is under way. An earlier signal would interrupt some
        // other step, and the report's last step would not be "flash".
        QTRY_VERIFY_WITH_TIMEOUT(*chunks >= 2, EXIT_TIMEOUT_MS);
        ::kill(pid_t(process.processId()), signal_number);
        QVERIFY(process.waitForFinished(INTERRUPTED_END_MS));
        // As Ctrl-C ends a line: by the worst board's status.
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        // An interrupted board counts as failed, and the program still exits by itself, with that
        // status, after the summary and the report are written.
        QCOMPARE(process.exitCode(), exit_status::FAILED);
        QVERIFY(!frame_codes(device).contains(df::CMD_APPLY));
        const QString out = QString::fromUtf8(process.readAllStandardOutput());
        QVERIFY2(out.contains("1 board(s): 0 passed, 1 failed, 0 lost"), qPrintable(out));
        QFile file(report);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // The whole file is parsed as one document. A second record would be trailing data, which
        // QJsonDocument rejects, so this also requires that the board was recorded once.
        const QJsonObject record = QJsonDocument::fromJson(file.readAll()).object();
        const QJsonArray steps = record["steps"].toArray();
        // The interrupted step has to be the last one: no further step is recorded after the
        // signal.
        QCOMPARE(steps.last()["name"].toString(), QStringLiteral("flash"));
        QCOMPARE(steps.last()["result"].toString(), QStringLiteral("interrupted"));
        QCOMPARE(record["status"].toInt(), exit_status::FAILED);
    }

    void hangUpIgnoredByTheCaller_staysIgnored_asUnderNohup()
    {
        SimulatedDevice device;
        // Unanswered pings keep the program busy: a hundred at 0.3 s each last 30 s, far longer
        // than this test watches it.
        device.set_hook([](const Request &request, int, const SimulatedDevice::ModelCall &model) {
            return request.command == "ping?" ? reply::silence() : model();
        });
        QVERIFY(device.start());
        QProcess process;
        // An ignored signal stays ignored across exec, which is how nohup works. SIGINT is set to
        // its default as well, because the test needs it to end the program later, however the
        // test itself was started.
        process.setChildProcessModifier([] {
            std::signal(SIGHUP, SIG_IGN);
            std::signal(SIGINT, SIG_DFL);
        });
        process.start(binary(), {"ping", "-p", device.port_path(), "-c", "100"});
        QVERIFY(process.waitForStarted());
        QVERIFY(device.wait_for_requests(2, EXIT_TIMEOUT_MS));
        ::kill(pid_t(process.processId()), SIGHUP);
        // An interrupt would end it within 0.1 s; it pings on.
        QVERIFY(!process.waitForFinished(STILL_RUNNING_MS));
        ::kill(pid_t(process.processId()), SIGINT);
        // The interrupt still works, so the program ignored the hang-up and was not merely stuck.
        QVERIFY(process.waitForFinished(INTERRUPTED_END_MS));
        QCOMPARE(process.exitStatus(), QProcess::CrashExit);
        QCOMPARE(process.exitCode(), SIGINT);
    }

    void secondInterrupt_endsTheProgramAtOnce()
    {
        // Standard output is a pipe that is full and never read: the program stays in its first
        // write, whatever the first interrupt cancels.
        int pipe_ends[2];
        // O_NONBLOCK is for the filling below, which would otherwise block the test itself on the
        // full pipe. O_CLOEXEC keeps both original ends out of the started program.
        QVERIFY(::pipe2(pipe_ends, O_CLOEXEC | O_NONBLOCK) == 0);
        const QByteArray filler(4096, 'x');
        // Writes until one fails because no room is left. Afterwards the flags are cleared,
        // because they belong to the open pipe and not to the descriptor: the child's copy would
        // share O_NONBLOCK, and its write would fail at once instead of blocking.
        while (::write(pipe_ends[1], filler.constData(), size_t(filler.size())) > 0) {}
        ::fcntl(pipe_ends[1], F_SETFL, 0);
        QProcess process;
        const int write_end = pipe_ends[1];
        // Runs after QProcess has set up the child's streams, so it replaces the standard output
        // made there. The copy made by dup2() does not inherit close-on-exec and so stays open in
        // the program.
        process.setChildProcessModifier([write_end] { ::dup2(write_end, STDOUT_FILENO); });
        process.start(binary(), {"--help"});
        QVERIFY(process.waitForStarted());
        const pid_t pid = pid_t(process.processId());
        // Once SIGINT is blocked, the program has taken over its handling. A signal sent earlier
        // would meet the default action and end the program at the first interrupt, which is not
        // the case to be tested.
        QVERIFY(wait_for_status_field(pid, "SigBlk", SIGINT, true));
        ::kill(pid, SIGINT);
        // Taken by the program (no longer pending), and it runs on.
        QVERIFY(wait_for_status_field(pid, "ShdPnd", SIGINT, false));
        QVERIFY(!process.waitForFinished(STILL_RUNNING_MS));
        ::kill(pid, SIGINT);
        // The read end has to stay open until this check is done. Closing it sooner would make the
        // blocked write fail, and the program could end for that reason instead of the second
        // interrupt.
        QVERIFY(process.waitForFinished(EXIT_TIMEOUT_MS));
        QCOMPARE(process.exitStatus(), QProcess::CrashExit);
        QCOMPARE(process.exitCode(), SIGINT);
        ::close(pipe_ends[0]);
        ::close(pipe_ends[1]);
    }

    void closedStandardOutput_devicesStillFinish_exitStatusTheirs()
    {
        SimulatedDevice first;
        SimulatedDevice second;
        QVERIFY(first.start());
        QVERIFY(second.start());
        QTemporaryDir dir;
        const QString image = dir.filePath("image.bin");
        QVERIFY(write_file(image, image_with_version(5 * 1024, 2, 0, 0)));

        // Standard output is a pipe whose reader has gone before the first line, as with `| head -1`
        // once head has its line.
        int pipe_ends[2];
        QVERIFY(::pipe2(pipe_ends, O_CLOEXEC) == 0);
        ::close(pipe_ends[0]);
        QProcess process;
        // The test's own copy of the write end is closed only after the run. It does not affect
        // the child, for which a write fails as soon as no reader is left.
        const int write_end = pipe_ends[1];
        process.setChildProcessModifier([write_end] { ::dup2(write_end, STDOUT_FILENO); });
        process.start(binary(), {"flash", "-p", first.port_path(), "-p", second.port_path(), image, "--fast"});
        QVERIFY(process.waitForFinished(EXIT_TIMEOUT_MS));
        ::close(write_end);
        // Writing to a pipe without a reader raises SIGPIPE, which by default ends the process. A
        // normal exit shows that it did not, and the status is then that of the two devices.
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(process.exitCode(), exit_status::OK);
        // The tool ends once APPLY has left it; each device reads it on its own thread.
        QTRY_VERIFY(first.applied());
        QTRY_VERIFY(second.applied());
        const QString err = QString::fromUtf8(process.readAllStandardError());
        // These messages go to standard error, which is still connected, so they can be checked
        // although standard output is gone.
        QVERIFY2(err.contains(first.port_path() + ": Firmware applied, device rebooting..."), qPrintable(err));
        QVERIFY2(err.contains(second.port_path() + ": Firmware applied, device rebooting..."), qPrintable(err));
    }

    void imageTooLargeForMemory_exitsOneWithItsLine_data()
    {
        QTest::addColumn<bool>("json");
        QTest::newRow("plain") << false;
        QTest::newRow("--json") << true;
    }
    void imageTooLargeForMemory_exitsOneWithItsLine()
    {
        QFETCH(bool, json);
#ifdef __SANITIZE_ADDRESS__
        // RLIMIT_AS counts reserved address space, and AddressSanitizer reserves a very large
        // range for its shadow memory at start.
        QSKIP("AddressSanitizer needs far more address space than the limit leaves");
#endif
        QTemporaryDir dir;
        // A sparse file, under the 4 GiB limit but larger than the process may allocate.
        const QString image = dir.filePath("large.bin");
        QFile file(image);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // Only the length is set, so the file takes up almost no disk space. The cast is needed: 3
        // << 30 is 3221225472, more than a 32-bit int can hold.
        QVERIFY(file.resize(qint64(3) << 30));
        file.close();

        QProcess process;
        process.setChildProcessModifier([] {
            // Set in the child only, and kept across exec. With the hard limit equal to the soft
            // one, an unprivileged program cannot raise it again.
            const rlimit limit{ADDRESS_SPACE_LIMIT, ADDRESS_SPACE_LIMIT};
            ::setrlimit(RLIMIT_AS, &limit);
        });
        // The port does not exist either, yet the expected error is the image's: the image has to
        // be loaded before any port is opened.
        QStringList arguments{"flash", "-p", "/dev/zelvo-no-such-port", image};
        if (json)
            arguments.append("--json");
        process.start(binary(), arguments);
        QVERIFY(process.waitForFinished(EXIT_TIMEOUT_MS));
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(process.exitCode(), exit_status::FAILED);
        const QString err = QString::fromUtf8(process.readAllStandardError());
        // Equality, not a search: a message about the missing port, or from an uncaught exception,
        // would fail the test.
        QCOMPARE(err, "zelvo-cli: " + image + ": the image does not fit in memory\n");
        const QByteArray out = process.readAllStandardOutput();
        if (json) {
            const QJsonObject document = QJsonDocument::fromJson(out).object();
            QCOMPARE(document["status"].toInt(), exit_status::FAILED);
            QCOMPARE(document["error"].toString(), image + ": the image does not fit in memory");
        } else {
            QCOMPARE(out, QByteArray());
        }
    }

    void linksNeitherGuiNorWidgets()
    {
        // ldd also lists what the linked libraries need in turn, so a GUI library pulled in
        // indirectly is found too.
        QProcess ldd;
        ldd.start(QStringLiteral("ldd"), {binary()});
        QVERIFY(ldd.waitForFinished(EXIT_TIMEOUT_MS));
        const QString libraries = QString::fromUtf8(ldd.readAllStandardOutput());
        // Guards the two checks below. If ldd printed nothing useful, they would pass on an empty
        // text, but this one fails.
        QVERIFY2(libraries.contains("libQt6SerialPort"), qPrintable(libraries));
        QVERIFY(!libraries.contains("libQt6Gui"));
        QVERIFY(!libraries.contains("libQt6Widgets"));
    }
};

// Creates a QCoreApplication, so the tests need no display. The moc output is included after the
// class because Q_OBJECT is used in a .cpp file.
QTEST_GUILESS_MAIN(TestCliExec)
#include "test_cli_exec.moc"
