// zelvo-sim run as users run it: its boards' lines and udev-style links, their serial numbers,
// boards that come and go on a schedule, and its usage errors. A host opens the boards through
// their links with the real serial layer, as zelvo-cli does.
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <csignal>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

#include "serial_manager.h"

namespace {

// Far above what the program takes to start and plug a board, on a loaded machine too.
constexpr int LINE_WAIT_MS = 10000;
constexpr int ANSWER_WAIT_MS = 2000;
constexpr int POLL_MS = 10;

const QRegularExpression PLUGGED(
    QStringLiteral("^Simulated StationZelvo on (/dev/pts/\\d+), serial number (\\w+)(?:, link (.+))?$"));
const QRegularExpression UNPLUGGED(QStringLiteral("^Unplugged (/dev/pts/\\d+), serial number (\\w+)$"));

// The program, with its standard output read line by line as it prints.
class Sim
{
public:
    explicit Sim(const QStringList &arguments)
    {
        clock.start();
        process.start(QStringLiteral(ZELVO_SIM_BIN), arguments);
        process.waitForStarted();
    }
    ~Sim()
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished();
        }
    }

    // The next line, or the empty text when none comes in time.
    QString next_line(int timeout_ms = LINE_WAIT_MS)
    {
        QElapsedTimer waited;
        waited.start();
        while (!process.canReadLine() && waited.elapsed() < timeout_ms && process.state() == QProcess::Running)
            process.waitForReadyRead(int(timeout_ms - waited.elapsed()));
        if (!process.canReadLine())
            return {};
        return QString::fromLocal8Bit(process.readLine()).chopped(1);
    }

    // Interrupts it as Ctrl-C does; true when it then ended normally with status 0.
    bool interrupt()
    {
        ::kill(pid_t(process.processId()), SIGINT);
        return finished();
    }
    bool finished(int timeout_ms = LINE_WAIT_MS)
    {
        return process.waitForFinished(timeout_ms) && process.exitStatus() == QProcess::NormalExit
               && process.exitCode() == 0;
    }

    QProcess process;
    QElapsedTimer clock;
};

// When a device node was made; none when it is not there.
std::optional<timespec> node_made(const QString &path)
{
    struct stat info = {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return std::nullopt;
    return info.st_ctim;
}

struct Plugged
{
    QString path;
    QString serial;
    QString link;
    // When the board's pseudo-terminal was made, read as its line came.
    std::optional<timespec> made;
};

Plugged plugged(const QString &line)
{
    const QRegularExpressionMatch match = PLUGGED.match(line);
    if (!match.hasMatch())
        return {};
    return {match.captured(1), match.captured(2), match.captured(3), node_made(match.captured(1))};
}

// The board's pseudo-terminal is gone: its node is not there, or the number was taken at once by
// another program's pseudo-terminal (tests run side by side), a node made later.
bool pty_gone(const Plugged &board)
{
    const std::optional<timespec> now = node_made(board.path);
    if (!now || !board.made)
        return !now;
    return now->tv_sec != board.made->tv_sec || now->tv_nsec != board.made->tv_nsec;
}

QString link_path(const QString &dir, const QString &serial)
{
    return QDir(dir).filePath(QStringLiteral("usb-Zelvo_StationZelvo_%1-if00").arg(serial));
}

// Everything in the folder, hidden files too.
QStringList entries(const QString &dir)
{
    return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// One command out, the first whole answer back ("...;\r\n"); the empty text when none comes.
QString ask(SerialManager &link, const QString &command)
{
    link.write(QStringLiteral("#%1;\n").arg(command).toUtf8());
    QByteArray answer;
    QElapsedTimer clock;
    clock.start();
    while (!answer.endsWith('\n') && clock.elapsed() < ANSWER_WAIT_MS) {
        if (const qint64 waiting = link.bytes_waiting(); waiting > 0)
            answer += link.read(waiting);
        else
            QThread::msleep(POLL_MS);
    }
    return QString::fromUtf8(answer).trimmed();
}

// The first line the program writes to standard error, or the empty text when none comes in time.
QString next_error_line(QProcess &process, int timeout_ms = LINE_WAIT_MS)
{
    process.setReadChannel(QProcess::StandardError);
    QElapsedTimer waited;
    waited.start();
    while (!process.canReadLine() && waited.elapsed() < timeout_ms && process.state() == QProcess::Running)
        process.waitForReadyRead(int(timeout_ms - waited.elapsed()));
    const QString line = process.canReadLine() ? QString::fromLocal8Bit(process.readLine()).chopped(1) : QString();
    process.setReadChannel(QProcess::StandardOutput);
    return line;
}

// Whether the line hangs up, as an unplugged USB serial port does, within the wait.
bool hangs_up(SerialManager &link)
{
    QElapsedTimer clock;
    clock.start();
    try {
        while (clock.elapsed() < LINE_WAIT_MS) {
            link.bytes_waiting();
            QThread::msleep(POLL_MS);
        }
    } catch (const SerialError &) {
        return true;
    }
    return false;
}

} // namespace

class TestZelvoSim : public QObject
{
    Q_OBJECT

private slots:
    void byId_linkPerBoard_eachWithItsOwnSerial_data()
    {
        QTest::addColumn<bool>("folder_there");
        QTest::newRow("folder made, and removed at the end") << false;
        QTest::newRow("folder there with an earlier run's stale link, which is replaced; the folder stays") << true;
    }

    // Each board's link carries its own serial number and leads to a line that answers as a
    // StationZelvo; at Ctrl-C the links go, and the folder if the program made it.
    void byId_linkPerBoard_eachWithItsOwnSerial()
    {
        QFETCH(bool, folder_there);
        QTemporaryDir scratch;
        QVERIFY(scratch.isValid());
        const QString dir = scratch.filePath(QStringLiteral("by-id"));
        if (folder_there) {
            QVERIFY(QDir().mkdir(dir));
            // A killed run's link: into /dev/pts/, where its board's line was.
            QVERIFY(QFile::link(QStringLiteral("/dev/pts/999999"), link_path(dir, QStringLiteral("SIM0002"))));
        }

        Sim sim({QStringLiteral("--count"), QStringLiteral("3"), QStringLiteral("--by-id"), dir});
        QList<Plugged> boards;
        for (int i = 1; i <= 3; ++i) {
            const QString line = sim.next_line();
            const Plugged board = plugged(line);
            QVERIFY2(!board.path.isEmpty(), qPrintable(line));
            QCOMPARE(board.serial, QStringLiteral("SIM000%1").arg(i));
            QCOMPARE(board.link, link_path(dir, board.serial));
            boards.append(board);
        }
        QStringList expected;
        for (const Plugged &board : boards) {
            QCOMPARE(QFileInfo(board.link).symLinkTarget(), board.path);
            expected.append(QFileInfo(board.link).fileName());
            SerialManager link;
            link.console = {};
            QVERIFY2(link.connect(board.link), qPrintable(link.connect_error));
            QCOMPARE(ask(link, QStringLiteral("device?")), QStringLiteral("device=StationZelvo;"));
        }
        // Nothing else is left in the folder: no second link, no half-made one.
        QCOMPARE(entries(dir), expected);
        QCOMPARE(QSet<QString>({boards[0].path, boards[1].path, boards[2].path}).size(), 3);

        QVERIFY(sim.interrupt());
        QCOMPARE(sim.next_line(0), QString());
        for (const Plugged &board : boards)
            QVERIFY2(pty_gone(board), qPrintable(board.path));
        QCOMPARE(QFileInfo::exists(dir), folder_there);
        if (folder_there)
            QCOMPARE(entries(dir), QStringList());
    }

    void plugAndUnplug_followTheSchedule_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QStringList>("changes");
        QTest::addColumn<int>("last_change_ms");
        QTest::newRow("one after another, each gone before the next")
            << QStringList{"--count", "3", "--plug-every", "0.3", "--unplug-after", "0.15"}
            << QStringList{"+SIM0001", "-SIM0001", "+SIM0002", "-SIM0002", "+SIM0003", "-SIM0003"} << 750;
        QTest::newRow("overlapping: the next comes while one is still there")
            << QStringList{"--count", "3", "--plug-every", "0.3", "--unplug-after", "0.45"}
            << QStringList{"+SIM0001", "+SIM0002", "-SIM0001", "+SIM0003", "-SIM0002", "-SIM0003"} << 1050;
        QTest::newRow("one leaves at the moment the next comes: it leaves first")
            << QStringList{"--count", "2", "--plug-every", "0.3", "--unplug-after", "0.3"}
            << QStringList{"+SIM0001", "-SIM0001", "+SIM0002", "-SIM0002"} << 600;
        QTest::newRow("without --plug-every: all at once, all gone together")
            << QStringList{"--count", "2", "--unplug-after", "0.25"}
            << QStringList{"+SIM0001", "+SIM0002", "-SIM0001", "-SIM0002"} << 250;
    }

    // The order of the plugs and unplugs is the schedule's; a board plugged again later is a new
    // board with a new serial number; once the last board is gone, the program ends by itself.
    void plugAndUnplug_followTheSchedule()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QStringList, changes);
        QFETCH(int, last_change_ms);
        QTemporaryDir scratch;
        QVERIFY(scratch.isValid());
        const QString dir = scratch.filePath(QStringLiteral("by-id"));

        Sim sim(arguments + QStringList{QStringLiteral("--by-id"), dir});
        QStringList seen;
        QMap<QString, QString> path_of;
        for (int i = 0; i < changes.size(); ++i) {
            const QString line = sim.next_line();
            if (const Plugged board = plugged(line); !board.path.isEmpty()) {
                seen.append(QLatin1Char('+') + board.serial);
                path_of.insert(board.serial, board.path);
            } else if (const QRegularExpressionMatch match = UNPLUGGED.match(line); match.hasMatch()) {
                seen.append(QLatin1Char('-') + match.captured(2));
                QCOMPARE(match.captured(1), path_of.value(match.captured(2)));
                QVERIFY2(!QFileInfo(link_path(dir, match.captured(2))).isSymLink(), qPrintable(line));
            } else {
                QFAIL(qPrintable(QStringLiteral("unexpected line \"%1\" after %2").arg(line, seen.join(' '))));
            }
        }
        QCOMPARE(seen, changes);
        QVERIFY2(sim.finished(), qPrintable(QString::fromLocal8Bit(sim.process.readAllStandardError())));
        QCOMPARE(sim.next_line(0), QString());
        QVERIFY2(sim.clock.elapsed() >= last_change_ms, qPrintable(QString::number(sim.clock.elapsed())));
        QVERIFY(!QFileInfo::exists(dir));
    }

    void lineGoes_hostSeesUnplug_linkGoes_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("told");
        // A second board long after the first keeps the program running meanwhile, so that what
        // it leaves at its end cannot pass for what the unplug did.
        QTest::newRow("--unplug-after: the schedule takes the board")
            << QStringList{"--count", "2", "--plug-every", "60", "--unplug-after", "2"}
            << "Unplugged %1, serial number SIM0001";
        QTest::newRow("--hang-up-after: the board hangs up by itself")
            << QStringList{"--hang-up-after", "1"} << "Hung up %1 after 1 requests";
    }

    // A host holding the board's port open sees it go as a pulled cable: the link and the
    // pseudo-terminal are gone by the time the program says so.
    void lineGoes_hostSeesUnplug_linkGoes()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, told);
        QTemporaryDir scratch;
        QVERIFY(scratch.isValid());
        const QString dir = scratch.filePath(QStringLiteral("by-id"));

        Sim sim(arguments + QStringList{QStringLiteral("--by-id"), dir});
        const QString line = sim.next_line();
        const Plugged board = plugged(line);
        QVERIFY2(!board.link.isEmpty(), qPrintable(line));
        SerialManager link;
        link.console = {};
        QVERIFY2(link.connect(board.link), qPrintable(link.connect_error));
        QCOMPARE(ask(link, QStringLiteral("ping?")), QStringLiteral("pong;"));

        QVERIFY(hangs_up(link));
        QCOMPARE(sim.next_line(), told.arg(board.path));
        QVERIFY(!QFileInfo(board.link).isSymLink());
        QVERIFY(pty_gone(board));
        QVERIFY(sim.interrupt());
        QCOMPARE(sim.next_line(0), QString());
    }

    void byId_nameTakenByAnotherThing_isRefusedAndKept_data()
    {
        QTest::addColumn<QString>("thing");
        QTest::addColumn<bool>("while_serving");
        for (const char *thing :
             {"file", "folder", "folder with a file", "link elsewhere", "dangling link elsewhere", "fifo"})
            QTest::addRow("a %s, before the first board", thing) << QString(thing) << false;
        QTest::newRow("a file, made after the first board was plugged") << "file" << true;
    }

    // A board's link name held by something zelvo-sim did not make: refused by name, before any
    // board is plugged (status 2); or, when it appears later, when its board is due (status 1).
    // Either way it is left as it was, and nothing of the run stays behind.
    void byId_nameTakenByAnotherThing_isRefusedAndKept()
    {
        QFETCH(QString, thing);
        QFETCH(bool, while_serving);
        QTemporaryDir scratch;
        QVERIFY(scratch.isValid());
        const QString dir = scratch.filePath(QStringLiteral("by-id"));
        QVERIFY(QDir().mkdir(dir));
        const QString taken = link_path(dir, QStringLiteral("SIM0002"));
        const QString elsewhere = scratch.filePath(QStringLiteral("elsewhere"));
        const auto make = [&] {
            if (thing == QLatin1String("file") || thing == QLatin1String("link elsewhere")) {
                QFile file(thing == QLatin1String("file") ? taken : elsewhere);
                return file.open(QIODevice::WriteOnly) && file.write("the user's") == 10;
            }
            if (thing.startsWith(QLatin1String("folder"))) {
                if (!QDir().mkdir(taken))
                    return false;
                QFile file(QDir(taken).filePath(QStringLiteral("notes")));
                return thing == QLatin1String("folder") || file.open(QIODevice::WriteOnly);
            }
            if (thing == QLatin1String("fifo"))
                return ::mkfifo(QFile::encodeName(taken).constData(), 0600) == 0;
            return true;
        };
        QVERIFY(make());
        if (thing.contains(QLatin1String("link elsewhere")))
            QVERIFY(QFile::link(elsewhere, taken));
        const QStringList before = entries(dir);

        QStringList arguments{"--count", "3", "--by-id", dir};
        if (while_serving)
            arguments << "--plug-every"
                      << "2";
        QVERIFY(!while_serving || QFile::remove(taken));
        Sim sim(arguments);
        if (while_serving) {
            const Plugged first = plugged(sim.next_line());
            QCOMPARE(first.serial, QStringLiteral("SIM0001"));
            QVERIFY(make());
        }
        QVERIFY(sim.process.waitForFinished(LINE_WAIT_MS));
        QCOMPARE(sim.process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(sim.process.exitCode(), while_serving ? 1 : 2);
        // Once a board is plugged, the hint that reaches it comes first.
        const QString refusal = QStringLiteral("zelvo-sim: %1 exists and is not a link made by zelvo-sim\n").arg(taken);
        const QString errors = QString::fromLocal8Bit(sim.process.readAllStandardError());
        if (while_serving)
            QVERIFY2(errors.endsWith(refusal) && errors.count(u'\n') > 1, qPrintable(errors));
        else
            QCOMPARE(errors, refusal);
        if (!while_serving)
            QCOMPARE(sim.process.readAllStandardOutput(), QByteArray());

        // Only what was there: no board's link, no half-made one, the thing itself untouched.
        QCOMPARE(entries(dir), before);
        const QFileInfo info(taken);
        if (thing == QLatin1String("file")) {
            QFile file(taken);
            QVERIFY(!info.isSymLink() && file.open(QIODevice::ReadOnly));
            QCOMPARE(file.readAll(), QByteArray("the user's"));
        } else if (thing.startsWith(QLatin1String("folder"))) {
            QVERIFY(info.isDir() && !info.isSymLink());
            QCOMPARE(entries(taken), thing == QLatin1String("folder") ? QStringList() : QStringList{"notes"});
        } else if (thing == QLatin1String("fifo")) {
            QVERIFY(!info.isSymLink() && info.exists() && !info.isFile() && !info.isDir());
        } else {
            QCOMPARE(info.symLinkTarget(), elsewhere);
        }
    }

    void byId_removesOnlyTheFoldersItMade_data()
    {
        QTest::addColumn<QString>("there");    // folder there before the run, under the scratch folder
        QTest::addColumn<QString>("put");      // a file someone puts in a folder during the run
        QTest::addColumn<QStringList>("left"); // under the scratch folder, after the run
        QTest::newRow("three folders made, all removed") << ""
                                                         << "" << QStringList{};
        QTest::newRow("the outer folder was there: it stays") << "a"
                                                              << "" << QStringList{"a"};
        QTest::newRow("a folder someone put a file in stays, with the folders around it")
            << ""
            << "a/b/notes" << QStringList{"a", "a/b", "a/b/notes"};
    }

    void byId_removesOnlyTheFoldersItMade()
    {
        QFETCH(QString, there);
        QFETCH(QString, put);
        QFETCH(QStringList, left);
        QTemporaryDir scratch;
        QVERIFY(scratch.isValid());
        if (!there.isEmpty())
            QVERIFY(QDir().mkdir(scratch.filePath(there)));
        const QString dir = scratch.filePath(QStringLiteral("a/b/by-id"));

        Sim sim({QStringLiteral("--by-id"), dir});
        const Plugged board = plugged(sim.next_line());
        QVERIFY(!board.link.isEmpty());
        if (!put.isEmpty()) {
            QFile file(scratch.filePath(put));
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        QVERIFY(sim.interrupt());

        QStringList found;
        QDirIterator walk(scratch.path(), QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                          QDirIterator::Subdirectories);
        while (walk.hasNext())
            found.append(QDir(scratch.path()).relativeFilePath(walk.next()));
        found.sort();
        QCOMPARE(found, left);
    }

    // However the run is ended, the links and the folder it made go: they would lead the next
    // program to pseudo-terminals that other programs get (a user's terminal, say).
    void byId_endOfTheRun_removesWhatItMade_data()
    {
        QTest::addColumn<int>("signal_number");
        QTest::addColumn<bool>("output_closed");
        QTest::newRow("Ctrl-C") << SIGINT << false;
        QTest::newRow("a service manager's stop") << SIGTERM << false;
        QTest::newRow("a closed terminal's hang-up") << SIGHUP << false;
        // As under "zelvo-sim --log | head -1": the next line it prints finds no reader.
        QTest::newRow("standard output closed, then Ctrl-C") << SIGINT << true;
    }
    void byId_endOfTheRun_removesWhatItMade()
    {
        QFETCH(int, signal_number);
        QFETCH(bool, output_closed);
        QTemporaryDir scratch;
        QVERIFY(scratch.isValid());
        const QString dir = scratch.filePath(QStringLiteral("by-id"));
        // Its standard output on a pipe of the test's own, whose reading end can be closed.
        int out[2];
        QVERIFY(::pipe2(out, O_CLOEXEC) == 0);
        QProcess sim;
        sim.setChildProcessModifier([write_end = out[1]] { ::dup2(write_end, STDOUT_FILENO); });
        sim.start(QStringLiteral(ZELVO_SIM_BIN), {QStringLiteral("--log"), QStringLiteral("--by-id"), dir});
        ::close(out[1]);
        QVERIFY(sim.waitForStarted());
        const QString link = link_path(dir, QStringLiteral("SIM0001"));
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(link).isSymLink(), LINE_WAIT_MS);
        if (output_closed)
            ::close(out[0]);
        // The request's --log line is printed before the answer goes out.
        SerialManager line;
        line.console = {};
        QVERIFY2(line.connect(link), qPrintable(line.connect_error));
        try {
            QCOMPARE(ask(line, QStringLiteral("device?")), QStringLiteral("device=StationZelvo;"));
        } catch (const SerialError &error) {
            QFAIL(qPrintable(QStringLiteral("the line went: ") + error.text()));
        }
        line.disconnect();

        ::kill(pid_t(sim.processId()), signal_number);
        QVERIFY(sim.waitForFinished(LINE_WAIT_MS));
        if (!output_closed)
            ::close(out[0]);
        QCOMPARE(sim.exitStatus(), QProcess::NormalExit);
        QCOMPARE(sim.exitCode(), 0);
        QVERIFY(!QFileInfo::exists(dir));
    }

    // A newcomer's run: the program names on standard error a command that reaches its boards, and
    // a board that rebooted comes back after a few seconds, as a real one does, without an option.
    // A folder named with escape sequences and a host's request holding them reach the terminal
    // escaped, never as the sequences themselves; a password set through it is masked.
    void namesAndRequestsWithEscapes_printedEscaped()
    {
        QTemporaryDir dir;
        const QString folder = dir.filePath("\x1b[31mred\a");
        Sim sim({"--by-id", folder, "--log"});
        const QString line = sim.next_line();
        const Plugged board = plugged(line);
        QVERIFY2(!board.path.isEmpty(), qPrintable(line));
        QCOMPARE(board.link, link_path(dir.filePath("\\x1B[31mred\\x07"), board.serial));
        QVERIFY(QFileInfo(link_path(folder, board.serial)).isSymLink());
        SerialManager link;
        QVERIFY2(link.connect(board.path), qPrintable(link.connect_error));
        QCOMPARE(ask(link, "mqtt_client=a\x1b[2Jb"), QStringLiteral("ok;"));
        QCOMPARE(sim.next_line(), QStringLiteral("<- #mqtt_client=a\\x1B[2Jb;"));
        // The password a host sets arrives in Base64; the log shows neither form.
        QCOMPARE(ask(link, "mqtt_pass=" + QString::fromLatin1(QByteArray("s3cr3t!").toBase64())),
                 QStringLiteral("ok;"));
        QCOMPARE(sim.next_line(), QStringLiteral("<- #mqtt_pass=****;"));
        QVERIFY(sim.interrupt());
        QVERIFY(!sim.process.readAll().contains('\x1b'));
    }

    void noOptions_hintReachesTheBoard_andItComesBackAfterAReboot()
    {
        Sim sim({});
        const Plugged board = plugged(sim.next_line());
        QVERIFY(!board.path.isEmpty());
        const QString hint = next_error_line(sim.process);
        QCOMPARE(hint, QStringLiteral("Try: zelvo-cli info -p %1").arg(board.path));
        QVERIFY(next_error_line(sim.process).startsWith(QStringLiteral("The window (setup-zelvo) lists serial ports")));

        // The command as printed, with the tool of this build.
        QStringList command = hint.mid(hint.indexOf(QLatin1Char(':')) + 2).split(QLatin1Char(' '));
        QProcess cli;
        cli.start(QStringLiteral(ZELVO_CLI_BIN), command.mid(1));
        QVERIFY(cli.waitForFinished(LINE_WAIT_MS));
        QCOMPARE(cli.exitCode(), 0);
        QVERIFY2(cli.readAllStandardOutput().startsWith("device=StationZelvo\n"),
                 qPrintable(QString::fromLocal8Bit(cli.readAllStandardError())));

        SerialManager link;
        link.console = {};
        QVERIFY2(link.connect(board.path), qPrintable(link.connect_error));
        QElapsedTimer since_reboot;
        since_reboot.start();
        QCOMPARE(ask(link, QStringLiteral("reboot")), QStringLiteral("rebooting;"));
        QCOMPARE(ask(link, QStringLiteral("ping?")), QString());
        QString answer;
        while (answer.isEmpty() && since_reboot.elapsed() < LINE_WAIT_MS)
            answer = ask(link, QStringLiteral("ping?"));
        QCOMPARE(answer, QStringLiteral("pong;"));
        // Never sooner than the default silence; the pings in it went unanswered.
        QVERIFY2(since_reboot.elapsed() >= 3000, qPrintable(QString::number(since_reboot.elapsed())));
        QVERIFY(sim.interrupt());
    }

    void usageError_namesTheOption_exitsTwo_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("error");
        QTest::newRow("unknown option") << QStringList{"--bogus"} << "Unknown option '--bogus'.";
        QTest::newRow("unknown single-dash word, as typed") << QStringList{"-bogus"} << "Unknown option '-bogus'.";
        QTest::newRow("two unknown options") << QStringList{"--bogus", "-x"} << "Unknown options: '--bogus', '-x'.";
        QTest::newRow("option without its value") << QStringList{"--by-id"} << "Missing value after '--by-id'.";
        QTest::newRow("stray argument") << QStringList{"--count", "2", "extra"} << "unrecognized arguments: extra";
        QTest::newRow("no boards") << QStringList{"--count", "0"}
                                   << "--count takes a whole number from 1 to 64, not \"0\"";
        QTest::newRow("more boards than a run takes")
            << QStringList{"--count", "65"} << "--count takes a whole number from 1 to 64, not \"65\"";
        QTest::newRow("plug every 0 s") << QStringList{
            "--plug-every", "0"} << "--plug-every takes a number of seconds above 0 and at most 86400, not \"0\"";
        QTest::newRow("plug every few seconds, in words")
            << QStringList{"--plug-every", "few"}
            << "--plug-every takes a number of seconds above 0 and at most 86400, not \"few\"";
        QTest::newRow("plug every nan") << QStringList{
            "--plug-every", "nan"} << "--plug-every takes a number of seconds above 0 and at most 86400, not \"nan\"";
        QTest::newRow("unplug after a negative time")
            << QStringList{"--unplug-after", "-0.5"}
            << "--unplug-after takes a number of seconds above 0 and at most 86400, not \"-0.5\"";
        QTest::newRow("unplug after more than a day")
            << QStringList{"--unplug-after", "86401"}
            << "--unplug-after takes a number of seconds above 0 and at most 86400, not \"86401\"";
        QTest::newRow("empty folder name") << QStringList{"--by-id", ""} << "--by-id takes a directory, not \"\"";
        QTest::newRow("negative diagnostic time")
            << QStringList{"--diag-ms", "-1"} << "--diag-ms takes a whole number of at least 0, not \"-1\"";
        QTest::newRow("reboot silence below -1")
            << QStringList{"--reboot-silence-ms", "-2"}
            << "--reboot-silence-ms takes a whole number of at least -1, not \"-2\"";
        QTest::newRow("a misbehaviour option's value")
            << QStringList{"--delay-ms", "soon"} << "--delay-ms takes a whole number of at least 0, not \"soon\"";
    }

    // As the other programs: status 2, the usage line and the reason on standard error, nothing
    // served and nothing on standard output.
    void usageError_namesTheOption_exitsTwo()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, error);
        QTemporaryDir scratch;
        QVERIFY(scratch.isValid());
        const QString dir = scratch.filePath(QStringLiteral("by-id"));
        // With a folder for links given too, so a run that went on would leave a trace.
        Sim sim(QStringList{QStringLiteral("--by-id"), dir} + arguments);
        QVERIFY(sim.process.waitForFinished(LINE_WAIT_MS));
        QCOMPARE(sim.process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(sim.process.exitCode(), 2);
        QCOMPARE(QString::fromLocal8Bit(sim.process.readAllStandardError()),
                 QStringLiteral("Usage: zelvo-sim [options]\nzelvo-sim: error: %1\n").arg(error));
        QCOMPARE(sim.process.readAllStandardOutput(), QByteArray());
        QVERIFY(!QFileInfo::exists(dir));
    }

    void byIdFolderUnusable_exitsOne_servesNothing_data()
    {
        QTest::addColumn<QString>("under_file");
        QTest::addColumn<QString>("reason");
        QTest::newRow("a file where the folder should be") << ""
                                                           << "%1: not a directory";
        QTest::newRow("a file where a parent folder should be") << "by-id"
                                                                << "%1: cannot make the directory: Not a directory";
    }

    void byIdFolderUnusable_exitsOne_servesNothing()
    {
        QFETCH(QString, under_file);
        QFETCH(QString, reason);
        QTemporaryDir scratch;
        QVERIFY(scratch.isValid());
        const QString file = scratch.filePath(QStringLiteral("file"));
        QFile made(file);
        QVERIFY(made.open(QIODevice::WriteOnly));
        made.close();
        const QString dir = under_file.isEmpty() ? file : QDir(file).filePath(under_file);

        Sim sim({QStringLiteral("--by-id"), dir});
        QVERIFY(sim.process.waitForFinished(LINE_WAIT_MS));
        QCOMPARE(sim.process.exitCode(), 1);
        QCOMPARE(QString::fromLocal8Bit(sim.process.readAllStandardError()),
                 QStringLiteral("zelvo-sim: %1\n").arg(reason.arg(dir)));
        QCOMPARE(sim.process.readAllStandardOutput(), QByteArray());
    }
};

QTEST_GUILESS_MAIN(TestZelvoSim)
#include "test_zelvo_sim.moc"
