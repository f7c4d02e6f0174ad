#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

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
    static constexpr int EXIT_TIMEOUT_MS = 30000;
    // An interrupted run ends well before the shortest wait it cut short (INIT's 15 s, a test's 20 s).
    static constexpr int INTERRUPTED_END_MS = 5000;
    // How long a program stuck in a write is watched to be still running.
    static constexpr int STILL_RUNNING_MS = 500;
    // Enough for the program, not for a 3 GiB image.
    static constexpr rlim_t ADDRESS_SPACE_LIMIT = rlim_t(1) << 30;

    struct Finished
    {
        int status = -1;
        bool crashed = false;
        QString out;
        QString err;
    };

    static QString binary() { return QStringLiteral(ZELVO_CLI_BIN); }

    // Waits until the signal's bit in a signal-mask line of /proc/PID/status is `set` (or not).
    static bool wait_for_status_field(pid_t pid, const QByteArray &field, int signal_number, bool set)
    {
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < EXIT_TIMEOUT_MS) {
            QFile status(QStringLiteral("/proc/%1/status").arg(pid));
            if (!status.open(QIODevice::ReadOnly))
                return false;
            for (const QByteArray &line : status.readAll().split('\n')) {
                if (line.startsWith(field + ":")) {
                    const quint64 mask = line.mid(field.size() + 1).trimmed().toULongLong(nullptr, 16);
                    if (((mask >> (signal_number - 1)) & 1U) == (set ? 1U : 0U))
                        return true;
                }
            }
            QThread::msleep(10);
        }
        return false;
    }

    static Finished run(const QStringList &arguments)
    {
        QProcess process;
        process.start(binary(), arguments);
        Finished finished;
        if (!process.waitForFinished(EXIT_TIMEOUT_MS))
            return finished;
        finished.status = process.exitCode();
        finished.crashed = process.exitStatus() == QProcess::CrashExit;
        finished.out = QString::fromUtf8(process.readAllStandardOutput());
        finished.err = QString::fromUtf8(process.readAllStandardError());
        return finished;
    }

private slots:
    void exitStatusAndStreams_data()
    {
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
        QCOMPARE(finished.err.isEmpty() ? QString() : finished.err, err.isEmpty() ? QString() : err);
    }

    void help_namesEveryCommand()
    {
        const Finished finished = run({"--help"});
        for (const char *command :
             {"ports", "info", "get", "set", "backup", "restore", "flash", "test", "ping", "help"})
            QVERIFY2(finished.out.contains(QStringLiteral("\n  %1 ").arg(QLatin1String(command))), command);
    }

    void deviceCommand_onASimulatedPort()
    {
        SimulatedDevice device;
        QVERIFY(device.start());
        const Finished finished = run({"get", "-p", device.port_path(), "mode", "port"});
        QCOMPARE(finished.status, exit_status::OK);
        QCOMPARE(finished.out, QStringLiteral("mode=MOAS\nport=28050\n"));

        const Finished failed = run({"info", "-p", "/dev/zelvo-no-such-port", "--json"});
        QCOMPARE(failed.status, exit_status::NO_LINK);
        const QJsonObject document = QJsonDocument::fromJson(failed.out.toUtf8()).object();
        QCOMPARE(document["ok"].toBool(true), false);
        QCOMPARE(document["status"].toInt(), exit_status::NO_LINK);
    }

    void interrupt_cancelsAtOnce_reportsThenEndsBySigint_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<int>("requests"); // how many the device has seen when Ctrl-C comes
        QTest::addColumn<QString>("error");
        // INIT's wait would last 15 s, the walk test's 20 s, the pings' 0.3 s each.
        QTest::newRow("during INIT's wait") << "flash" << 2 << "cancelled before APPLY";
        QTest::newRow("between chunks") << "flash" << 5 << "cancelled before APPLY";
        QTest::newRow("during a test") << "test" << 2 << "interrupted";
        QTest::newRow("during pings") << "ping" << 3 << "interrupted";
    }
    void interrupt_cancelsAtOnce_reportsThenEndsBySigint()
    {
        QFETCH(QString, command);
        QFETCH(int, requests);
        QFETCH(QString, error);
        SimulatedDevice device;
        device.set_diag_duration_ms(20000);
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
        arguments.append(command == "flash"  ? QStringList{image, "--fast"}
                         : command == "test" ? QStringList{"walk"}
                                             : QStringList{"-c", "100"});

        QProcess process;
        process.start(binary(), arguments);
        QVERIFY(process.waitForStarted());
        QVERIFY(device.wait_for_requests(requests, EXIT_TIMEOUT_MS));
        ::kill(pid_t(process.processId()), SIGINT);
        // Far sooner than any of the waits would have ended by themselves.
        QVERIFY(process.waitForFinished(INTERRUPTED_END_MS));
        QCOMPARE(process.exitStatus(), QProcess::CrashExit);
        QCOMPARE(process.exitCode(), SIGINT);
        QVERIFY(!frame_codes(device).contains(df::CMD_APPLY));
        const QString err = QString::fromUtf8(process.readAllStandardError());
        QVERIFY2(err.endsWith(device.port_path() + ": error: " + error + "\n"), qPrintable(err));
        // The document came before the signal.
        const QJsonObject document = QJsonDocument::fromJson(process.readAllStandardOutput()).object();
        QCOMPARE(document["status"].toInt(), exit_status::INTERRUPTED);
        QCOMPARE(document["devices"].toArray().first()["error"].toString(), error);
    }

    void secondInterrupt_endsTheProgramAtOnce()
    {
        // Standard output is a pipe that is full and never read: the program stays in its first
        // write, whatever the first interrupt cancels.
        int pipe_ends[2];
        QVERIFY(::pipe2(pipe_ends, O_CLOEXEC | O_NONBLOCK) == 0);
        const QByteArray filler(4096, 'x');
        while (::write(pipe_ends[1], filler.constData(), size_t(filler.size())) > 0) {}
        ::fcntl(pipe_ends[1], F_SETFL, 0);
        QProcess process;
        const int write_end = pipe_ends[1];
        process.setChildProcessModifier([write_end] { ::dup2(write_end, STDOUT_FILENO); });
        process.start(binary(), {"--help"});
        QVERIFY(process.waitForStarted());
        const pid_t pid = pid_t(process.processId());
        QVERIFY(wait_for_status_field(pid, "SigBlk", SIGINT, true));
        ::kill(pid, SIGINT);
        // Taken by the program (no longer pending), and it runs on.
        QVERIFY(wait_for_status_field(pid, "ShdPnd", SIGINT, false));
        QVERIFY(!process.waitForFinished(STILL_RUNNING_MS));
        ::kill(pid, SIGINT);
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
        const int write_end = pipe_ends[1];
        process.setChildProcessModifier([write_end] { ::dup2(write_end, STDOUT_FILENO); });
        process.start(binary(), {"flash", "-p", first.port_path(), "-p", second.port_path(), image, "--fast"});
        QVERIFY(process.waitForFinished(EXIT_TIMEOUT_MS));
        ::close(write_end);
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(process.exitCode(), exit_status::OK);
        // The tool ends once APPLY has left it; each device reads it on its own thread.
        QTRY_VERIFY(first.applied());
        QTRY_VERIFY(second.applied());
        const QString err = QString::fromUtf8(process.readAllStandardError());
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
        QSKIP("AddressSanitizer needs far more address space than the limit leaves");
#endif
        QTemporaryDir dir;
        // A sparse file, under the 4 GiB limit but larger than the process may allocate.
        const QString image = dir.filePath("large.bin");
        QFile file(image);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QVERIFY(file.resize(qint64(3) << 30));
        file.close();

        QProcess process;
        process.setChildProcessModifier([] {
            const rlimit limit{ADDRESS_SPACE_LIMIT, ADDRESS_SPACE_LIMIT};
            ::setrlimit(RLIMIT_AS, &limit);
        });
        QStringList arguments{"flash", "-p", "/dev/zelvo-no-such-port", image};
        if (json)
            arguments.append("--json");
        process.start(binary(), arguments);
        QVERIFY(process.waitForFinished(EXIT_TIMEOUT_MS));
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(process.exitCode(), exit_status::FAILED);
        const QString err = QString::fromUtf8(process.readAllStandardError());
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
        QProcess ldd;
        ldd.start(QStringLiteral("ldd"), {binary()});
        QVERIFY(ldd.waitForFinished(EXIT_TIMEOUT_MS));
        const QString libraries = QString::fromUtf8(ldd.readAllStandardOutput());
        QVERIFY2(libraries.contains("libQt6SerialPort"), qPrintable(libraries));
        QVERIFY(!libraries.contains("libQt6Gui"));
        QVERIFY(!libraries.contains("libQt6Widgets"));
    }
};

QTEST_GUILESS_MAIN(TestCliExec)
#include "test_cli_exec.moc"
