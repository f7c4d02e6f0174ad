/*
 * Checks that the bash completion offers what the program and the devices really accept. Expected
 * lists are mostly not written out: they are parsed from the program's own help and JSON output or
 * taken from device_vocabulary, so a new command or key missing from the completion fails here.
 * The offered lists come from complete(), which imitates readline's variables in a child bash,
 * calls the completion function and reads back its reply. Both sides are sorted before comparing,
 * so the order of the offers is not tested.
 */
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include "device_vocabulary.h"

namespace {

const QString BASH_COMPLETION = QStringLiteral("/usr/share/bash-completion/bash_completion");

QString program()
{
    return QStringLiteral(ZELVO_CLI_BIN);
}

// Returns standard output only, without looking at the exit code. On a timeout it returns a marker
// text in place of the output, which then shows up in the failed comparison.
QString run(const QString &command, const QStringList &arguments, const QString &directory = {})
{
    QProcess process;
    if (!directory.isEmpty())
        process.setWorkingDirectory(directory);
    process.start(command, arguments);
    if (!process.waitForFinished(20000))
        return QStringLiteral("<timed out>");
    return QString::fromUtf8(process.readAllStandardOutput());
}

QString quoted(const QString &word)
{
    // Inside single quotes the shell treats nothing as special except the closing quote, so each
    // quote is written as close, escaped quote, reopen: it's becomes 'it'\''s'. An empty word
    // becomes '' and so survives as a word.
    return "'" + QString(word).replace("'", "'\\''") + "'";
}

// What the completion function offers for `words` (split as readline splits them: '=' on its
// own) with the cursor at the end of the last, run in `directory`; sorted.
QStringList complete(const QStringList &words, const QString &directory = {})
{
    QStringList quoted_words;
    for (const QString &word : words)
        quoted_words.append(quoted(word));
    // COMP_CWORD counts from 0, hence size minus one: for zelvo-cli, set, mode, =, M it is 4, and
    // the line reads "zelvo-cli set mode=M". The program's directory goes first in PATH so that a
    // completion calling zelvo-cli gets the one under test. If either file cannot be sourced, bash
    // exits and nothing is offered.
    const QString script = QStringLiteral("source %1 && source %2 || exit 9\n"
                                          "PATH=%3:$PATH\n"
                                          "COMP_WORDS=(%4); COMP_CWORD=%5\n"
                                          "COMP_LINE=%6; COMP_POINT=${#COMP_LINE}\n"
                                          "_zelvo_cli\n"
                                          "printf '%s\\n' \"${COMPREPLY[@]}\"\n")
                               .arg(BASH_COMPLETION, QStringLiteral(COMPLETION_SCRIPT),
                                    QFileInfo(program()).absolutePath(), quoted_words.join(' '))
                               .arg(words.size() - 1)
                               // readline's line has no blanks around a '=' it split on
                               .arg(quoted(words.join(' ').replace(QStringLiteral(" = "), QStringLiteral("="))));
    // With no offers printf still prints one blank line, which SkipEmptyParts removes, so the list
    // is empty.
    QStringList offered = run(QStringLiteral("bash"), {"-c", script}, directory).split('\n', Qt::SkipEmptyParts);
    offered.sort();
    return offered;
}

// The commands zelvo-cli's overview names.
QStringList commands_in_help()
{
    const QString help = run(program(), {"help"});
    // Takes the text after the "Commands:" heading up to the first blank line, so that indented
    // lines elsewhere in the help are not taken for commands.
    const QString section = help.section(QStringLiteral("Commands:\n"), 1).section(QStringLiteral("\n\n"), 0, 0);
    QStringList names;
    static const QRegularExpression name(QStringLiteral("^  ([a-z]+) "), QRegularExpression::MultilineOption);
    for (auto it = name.globalMatch(section); it.hasNext();)
        names.append(it.next().captured(1));
    return names;
}

} // namespace

class TestCliCompletion : public QObject
{
    Q_OBJECT

private slots:
    // QtTest runs this first and skips the other tests if it fails, which gives one clear message
    // instead of many empty lists.
    void initTestCase()
    {
        QVERIFY2(QFileInfo::exists(BASH_COMPLETION), "bash-completion is missing: scripts/install-deps installs it");
    }

    void commands_areThoseOfTheHelp()
    {
        // These two are options and not listed under "Commands:", so they are added by hand.
        QStringList expected = commands_in_help() << "--help"
                                                  << "--version";
        expected.sort();
        QCOMPARE(complete({"zelvo-cli", ""}), expected);
        QCOMPARE(complete({"zelvo-cli", "re"}), QStringList{"restore"});
    }

    // Each command's options, as its own help lists them.
    void options_areThoseOfEachCommandsHelp_data()
    {
        QTest::addColumn<QString>("command");
        // The rows come from running the program, so a new command gets its row without a change
        // here.
        for (const QString &command : commands_in_help())
            QTest::newRow(qPrintable(command)) << command;
    }

    void options_areThoseOfEachCommandsHelp()
    {
        QFETCH(QString, command);
        QStringList expected;
        // The short form is optional: a line starting "  -p, --port" yields both -p and --port,
        // one starting "  --json" only --json. The two leading spaces keep out options mentioned
        // inside running text.
        static const QRegularExpression option(QStringLiteral("^  (?:(-[a-z]), )?(--[a-z-]+)"),
                                               QRegularExpression::MultilineOption);
        for (auto it = option.globalMatch(run(program(), {"help", command})); it.hasNext();) {
            const QRegularExpressionMatch match = it.next();
            if (match.capturedLength(1) > 0)
                expected.append(match.captured(1));
            expected.append(match.captured(2));
        }
        expected.sort();
        QCOMPARE(complete({"zelvo-cli", command, "-"}), expected);
    }

    void settingKeys_areTheDevicesOwn()
    {
        QStringList writable;
        // set takes key=value, so its keys are offered with the '=' attached, while get below
        // offers the bare names.
        for (const device_vocabulary::Setting &setting : device_vocabulary::SETTINGS)
            writable.append(setting.key + QStringLiteral("="));
        writable.sort();
        QCOMPARE(complete({"zelvo-cli", "set", "-p", "ttyACM0", ""}), writable);

        QStringList readable = device_vocabulary::dump_keys();
        readable.sort();
        QCOMPARE(complete({"zelvo-cli", "get", ""}), readable);
        // A choice's values after its '='.
        QCOMPARE(complete({"zelvo-cli", "set", "mode", "=", "M"}), QStringList({"mode=MOAS", "mode=MQTT"}));
    }

    void ports_areTheSystemsAfterDashP()
    {
        const QJsonArray listed =
            QJsonDocument::fromJson(run(program(), {"ports", "--json"}).toUtf8()).object()["devices"].toArray();
        QStringList ports;
        for (const QJsonValue &port : listed)
            ports.append(port["port"].toString());
        ports.sort();
        // Unreadable JSON or a machine without ports would give an empty list that equals an empty
        // offer and proves nothing. The test therefore needs at least one port listed.
        QVERIFY(!ports.isEmpty());
        QCOMPARE(complete({"zelvo-cli", "info", "-p", ""}), ports);
        QCOMPARE(complete({"zelvo-cli", "line", "--port", ""}), ports);
    }

    void files_forImagesBackupsAndReports_data()
    {
        QTest::addColumn<QStringList>("words");
        // Each row ends in "f", the first letter of both entries created by the test, at a place
        // where a file name is expected.
        QTest::newRow("flash IMAGE") << QStringList{"zelvo-cli", "flash", "-p", "ttyACM0", "f"};
        QTest::newRow("restore FILE") << QStringList{"zelvo-cli", "restore", "f"};
        QTest::newRow("line --image") << QStringList{"zelvo-cli", "line", "--image", "f"};
        QTest::newRow("line --report") << QStringList{"zelvo-cli", "line", "--report", "f"};
    }

    void files_forImagesBackupsAndReports()
    {
        QFETCH(QStringList, words);
        QTemporaryDir dir;
        // Opening the temporary QFile for writing creates an empty file, which is closed again at
        // the end of the statement. The folder must be offered too, since the file wanted may lie
        // inside it.
        QFile(dir.filePath("fw-2.1.0.bin")).open(QIODevice::WriteOnly);
        QDir(dir.path()).mkdir("folder");
        QCOMPARE(complete(words, dir.path()), QStringList({"folder", "fw-2.1.0.bin"}));
    }

    void scenarios_afterTest()
    {
        QStringList scenarios = device_vocabulary::diagnostic_names();
        scenarios.sort();
        QCOMPARE(complete({"zelvo-cli", "test", "-p", "ttyACM0", ""}), scenarios);
        // The option of line takes the same names as the test command, here narrowed to one by its
        // first letter.
        QCOMPARE(complete({"zelvo-cli", "line", "--test", "w"}), QStringList{"walk"});
    }
};

QTEST_GUILESS_MAIN(TestCliCompletion)
#include "test_cli_completion.moc"
