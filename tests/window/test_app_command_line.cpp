// The command line of the window and of its demo, run as child processes: one handling for both,
// the demo's own options beside the window's --help and --debug.
#include <QProcess>
#include <QProcessEnvironment>
#include <QtTest>

namespace {

// Applies to each wait separately, so a child that has to be killed can take up to twice as long.
constexpr int EXIT_TIMEOUT_MS = 10000;
// The status both programs must return for arguments they do not accept.
constexpr int EXIT_USAGE = 2;

struct Run
{
    // Stays -1 when the child does not start, does not end in time or crashes. No test expects
    // that value, so each of these cases fails the status check.
    int status = -1;
    QString out;
    QString err;
};

Run run(const QString &program, const QStringList &arguments)
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Lets the child run on a machine without a display. The rest of the environment is passed on
    // unchanged.
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    process.setProcessEnvironment(env);
    process.start(program, arguments);
    Run result;
    // A window would keep the process running: ending in time shows that none was shown.
    if (!process.waitForFinished(EXIT_TIMEOUT_MS)) {
        process.kill();
        // The second wait lets the killed child end before the QProcess object is destroyed. The
        // output is not read on this path, so out and err stay empty.
        process.waitForFinished(EXIT_TIMEOUT_MS);
        return result;
    }
    // exitCode() means something only after a normal exit. After a crash the status stays -1, but
    // the output is still collected.
    if (process.exitStatus() == QProcess::NormalExit)
        result.status = process.exitCode();
    result.out = QString::fromUtf8(process.readAllStandardOutput());
    result.err = QString::fromUtf8(process.readAllStandardError());
    return result;
}

// Both paths come from macros that the build must define as string literals.
const QString WINDOW = QStringLiteral(SETUP_ZELVO_BIN);
const QString DEMO = QStringLiteral(SETUP_ZELVO_DEMO_BIN);

// Adds one row for each program with the same arguments and reason, which is how the test holds
// both to one wording. The values must follow the column order: path, program, arguments, reason.
void add_program_rows(const char *name, const QStringList &arguments, const QString &reason)
{
    for (const auto &[program, path] : {std::pair{"setup-zelvo", WINDOW}, std::pair{"setup-zelvo-demo", DEMO}})
        QTest::addRow("%s: %s", program, name) << path << QString::fromLatin1(program) << arguments << reason;
}

} // namespace

class TestAppCommandLine : public QObject
{
    Q_OBJECT

private slots:
    void help_listsOwnOptionsAndNoneOfQts_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("program");
        QTest::addColumn<QStringList>("options");
        // These options must appear in the help text; others may be listed there too without
        // failing the test.
        QTest::newRow("setup-zelvo") << WINDOW << "setup-zelvo" << QStringList{"--help", "--debug"};
        QTest::newRow("setup-zelvo-demo")
            << DEMO << "setup-zelvo-demo" << QStringList{"--help", "--debug", "--devices", "--silent", "--refuse"};
    }

    void help_listsOwnOptionsAndNoneOfQts()
    {
        QFETCH(QString, path);
        QFETCH(QString, program);
        QFETCH(QStringList, options);
        const Run help = run(path, {QStringLiteral("--help")});
        QCOMPARE(help.status, 0);
        QVERIFY2(help.out.startsWith(QStringLiteral("Usage: %1 [options]\n").arg(program)), qPrintable(help.out));
        for (const QString &option : options)
            QVERIFY2(help.out.contains(option), qPrintable(option + QLatin1Char('\n') + help.out));
        // Neither program takes Qt's own options, so neither offers them.
        QVERIFY2(!help.out.contains(QStringLiteral("--help-all")), qPrintable(help.out));
        QVERIFY2(!help.out.contains(QStringLiteral("Qt specific")), qPrintable(help.out));
        QVERIFY(help.err.isEmpty());
    }

    void badArgument_sameUsageErrorFromBoth_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("program");
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("reason");
        add_program_rows("single-dash word named as typed", {"-style"}, "Unknown option '-style'.");
        add_program_rows("Qt's help switch", {"--help-all"}, "Unknown option '--help-all'.");
        add_program_rows("Qt's platform option", {"-platform", "offscreen"}, "Unknown option '-platform'.");
        // The valid --debug between the two unknown options must not be named, and the message
        // turns to the plural.
        add_program_rows("two unknown options", {"-x", "--debug", "--y"}, "Unknown options: '-x', '--y'.");
        add_program_rows("positional argument", {"foo"}, "unrecognized arguments: foo");
        // Added by hand, as add_program_rows would also run it on the window program, which does
        // not have this option.
        QTest::newRow("setup-zelvo-demo: a value of its own option")
            << DEMO << "setup-zelvo-demo" << QStringList{"--devices", "9"}
            << "--devices takes a number from 1 to 8, not \"9\"";
        // An empty reason means that only the start of the message is checked and its wording is
        // left open.
        QTest::newRow("setup-zelvo-demo: a value of a misbehaviour option")
            << DEMO << "setup-zelvo-demo" << QStringList{"--delay-ms", "-1"} << "";
    }

    void badArgument_sameUsageErrorFromBoth()
    {
        QFETCH(QString, path);
        QFETCH(QString, program);
        QFETCH(QStringList, arguments);
        QFETCH(QString, reason);
        const Run bad = run(path, arguments);
        QCOMPARE(bad.status, EXIT_USAGE);
        // The usage error belongs on standard error; standard output must stay empty.
        QCOMPARE(bad.out, QString());
        // arg() fills both places marked %1, so for setup-zelvo the text is "Usage: setup-zelvo
        // [options]", a new line, then "setup-zelvo: error: ".
        const QString head = QStringLiteral("Usage: %1 [options]\n%1: error: ").arg(program);
        QVERIFY2(bad.err.startsWith(head), qPrintable(bad.err));
        // With a reason given, the whole of standard error must match, so an extra warning from
        // the child fails the row as well.
        if (!reason.isEmpty())
            QCOMPARE(bad.err, head + reason + QLatin1Char('\n'));
    }
};

// The test process shows no window of its own, so it runs without a GUI application object.
QTEST_GUILESS_MAIN(TestAppCommandLine)
#include "test_app_command_line.moc"
