/*
 * Starts the built executable as a child process and judges it by its exit code and its two output
 * streams. Runs that should end by themselves, for help and usage errors, are waited for and then
 * checked. Runs that should stay up go through lines_until_started, which polls standard output
 * and then kills the process. Each test row starts its own process, so the tests share no state.
 */
#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QtTest>

// The command line of the real executable, run as a child process.
class TestCli : public QObject
{
    Q_OBJECT

private:
    static constexpr int EXIT_TIMEOUT_MS = 10000;
    // Applied twice in lines_until_started: up to 15 s for the process to start, then, on a fresh
    // clock, up to 15 s for its start-up line.
    static constexpr int START_TIMEOUT_MS = 15000;
    static constexpr int EXIT_USAGE = 2;

    static QString binary() { return QStringLiteral(SETUP_ZELVO_BIN); }

    // Reads standard output until the start-up line came (or the time ran out), then ends the
    // window's process. Returns the lines read.
    static QStringList lines_until_started(const QStringList &arguments)
    {
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Replaces a platform set by the caller, so the window needs no display; the rest of the
        // environment is passed on unchanged.
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        process.setProcessEnvironment(env);
        process.start(binary(), arguments);
        // The empty list matches no caller's expected lines, so a failed start fails the test.
        if (!process.waitForStarted(START_TIMEOUT_MS))
            return {};

        QByteArray out;
        QElapsedTimer clock;
        clock.start();
        // The newline in the searched text makes sure the whole line has arrived. A process that
        // ends early stops the loop too, without using up the time.
        while (!out.contains("Starting Setup Zelvo...\n") && clock.elapsed() < START_TIMEOUT_MS
               && process.state() == QProcess::Running) {
            // No event loop runs here, so this call is what lets QProcess take in output and
            // notice an exit; the 100 ms limit keeps the clock checked.
            process.waitForReadyRead(100);
            out += process.readAllStandardOutput();
        }
        out += process.readAllStandardOutput();
        process.kill();
        // kill() returns at once; a QProcess destroyed while its process still runs prints a
        // warning.
        process.waitForFinished(EXIT_TIMEOUT_MS);
        // "a\n" gives one entry, not a second empty one after the newline. Blank lines are dropped
        // as well, so the tests do not notice them.
        return QString::fromUtf8(out).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

private slots:
    void help_printsDescriptionAndSwitch_exitsZero()
    {
        QProcess process;
        process.start(binary(), {QStringLiteral("--help")});
        QVERIFY(process.waitForFinished(EXIT_TIMEOUT_MS));
        // Checked before the exit code, which means nothing after a crash.
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(process.exitCode(), 0);
        const QString out = QString::fromUtf8(process.readAllStandardOutput());
        QVERIFY2(out.contains(QStringLiteral("Setup Zelvo - STM32 Configuration Tool")), qPrintable(out));
        QVERIFY2(out.contains(QStringLiteral("--debug")), qPrintable(out));
        QVERIFY2(out.contains(QStringLiteral("Enable debug/verbose mode")), qPrintable(out));
        QVERIFY(!out.contains(QStringLiteral("Starting Setup Zelvo...")));
        // The program takes none of Qt's own options, so the help offers none.
        QVERIFY2(!out.contains(QStringLiteral("--help-all")), qPrintable(out));
        QVERIFY2(!out.contains(QStringLiteral("Qt specific")), qPrintable(out));
    }

    void badArgument_usageErrorOnStderr_exitsTwo_data()
    {
        // Column names and types must match the QFETCH calls of the test function.
        QTest::addColumn<QStringList>("arguments");
        // What the error names; empty where only the usage error itself is checked.
        QTest::addColumn<QString>("reason");
        QTest::newRow("unknown switch") << QStringList{QStringLiteral("--bogus")}
                                        << QStringLiteral("Unknown option '--bogus'.");
        QTest::newRow("positional argument") << QStringList{QStringLiteral("foo")} << QString();
        QTest::newRow("positional beside --debug")
            << QStringList{QStringLiteral("--debug"), QStringLiteral("foo")} << QString();
        QTest::newRow("value given to --debug") << QStringList{QStringLiteral("--debug=yes")} << QString();
        QTest::newRow("single-dash word named as typed")
            << QStringList{QStringLiteral("-style")} << QStringLiteral("Unknown option '-style'.");
        QTest::newRow("-debug is no --debug")
            << QStringList{QStringLiteral("-debug")} << QStringLiteral("Unknown option '-debug'.");
        QTest::newRow("Qt's help switch")
            << QStringList{QStringLiteral("--help-all")} << QStringLiteral("Unknown option '--help-all'.");
        // The valid --debug between them must not be listed, and the others keep their order and
        // dashes.
        QTest::newRow("two unknown options")
            << QStringList{QStringLiteral("-x"), QStringLiteral("--debug"), QStringLiteral("--y")}
            << QStringLiteral("Unknown options: '-x', '--y'.");
    }

    void badArgument_usageErrorOnStderr_exitsTwo()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, reason);
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        process.setProcessEnvironment(env);
        process.start(binary(), arguments);
        // A window would keep the process running: ending within the time shows none was shown.
        QVERIFY(process.waitForFinished(EXIT_TIMEOUT_MS));
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(process.exitCode(), EXIT_USAGE);
        QCOMPARE(process.readAllStandardOutput(), QByteArray());
        const QString err = QString::fromUtf8(process.readAllStandardError());
        QVERIFY2(err.contains(QStringLiteral("Usage:")), qPrintable(err));
        QVERIFY2(err.contains(QStringLiteral("error:")), qPrintable(err));
        // The newline pins the end of the message: text added after the reason fails the row.
        if (!reason.isEmpty())
            QVERIFY2(err.contains(QStringLiteral("error: ") + reason + QLatin1Char('\n')), qPrintable(err));
    }

    void noArguments_onlyStartLine()
    {
        const QStringList lines = lines_until_started({});
        QCOMPARE(lines, QStringList{QStringLiteral("Starting Setup Zelvo...")});
    }

    void debugSwitch_bannerBeforeStartLine()
    {
        const QString rule(50, QLatin1Char('='));
        const QStringList lines = lines_until_started({QStringLiteral("--debug")});
        // Comparing the whole list checks order and count: four lines, the banner first.
        const QStringList expected{rule, QStringLiteral("DEBUG MODE ENABLED"), rule,
                                   QStringLiteral("Starting Setup Zelvo...")};
        QCOMPARE(lines, expected);
    }
};

// The window lives in the child process, so the test itself needs no GUI application.
QTEST_GUILESS_MAIN(TestCli)
#include "test_cli.moc"
