/*
 * Sources the shell completion script in a fresh bash for each question and compares what it
 * offers with what the program and the device vocabulary say it should offer. The tests hand
 * complete() the words of a command line; it writes a small bash script that stands in for
 * readline, runs it through run() and returns the offers sorted. The expected lists are mostly not
 * written out here: they are read from the program's help and its port list, or from
 * device_vocabulary, and sorted the same way before the comparison.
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

// ZELVO_CLI_BIN has to be a string literal from the build, since QStringLiteral accepts nothing
// else.
QString program()
{
    return QStringLiteral(ZELVO_CLI_BIN);
}

// The exit code is not kept, so a failed command shows only through its texts.
struct Ran
{
    QString out;
    QString err;
};

Ran run(const QString &command, const QStringList &arguments, const QString &directory = {})
{
    QProcess process;
    if (!directory.isEmpty())
        process.setWorkingDirectory(directory);
    process.start(command, arguments);
    // Also false when the command could not be started, so a missing bash gives the same marker as
    // 20 seconds without an end. The marker stands in the output, where it makes a comparison fail
    // visibly.
    if (!process.waitForFinished(20000))
        return {QStringLiteral("<timed out>"), {}};
    return {QString::fromUtf8(process.readAllStandardOutput()), QString::fromUtf8(process.readAllStandardError())};
}

// One word of bash, whatever it contains: it's becomes 'it'\''s', which closes the quotes, adds an
// escaped quote and opens them again. An empty word becomes '', so it still counts as an element
// of COMP_WORDS; the tests rely on that for a cursor after a blank.
QString quoted(const QString &word)
{
    return "'" + QString(word).replace("'", "'\\''") + "'";
}

// Whether the completion runs with bash-completion's helpers loaded, as the package's users have
// it, or sourced on its own.
enum class Helpers { Loaded, Absent };

// What the completion function offers for `words` (split as readline splits them: '=' on its
// own) with the cursor at the end of the last, run in `directory`; sorted. What it wrote to
// standard error goes to *errors.
QStringList complete(const QStringList &words, const QString &directory = {}, Helpers helpers = Helpers::Loaded,
                     QString *errors = nullptr)
{
    QStringList quoted_words;
    for (const QString &word : words)
        quoted_words.append(quoted(word));
    // Exit 9 ends the script before anything is offered when the helpers cannot be sourced.
    // Without them the two functions are unset, because bash can inherit exported functions from
    // the environment.
    const QString helpers_line = helpers == Helpers::Loaded
                                     ? QStringLiteral("source %1 || exit 9\n").arg(BASH_COMPLETION)
                                     : QStringLiteral("unset -f _init_completion _filedir\n");
    // Sets the variables readline would set, calls the function and prints one offer per line. For
    // zelvo-cli, set, mode, =, M the index COMP_CWORD is 4 and COMP_LINE is "zelvo-cli set
    // mode=M". The program's folder goes first in PATH. The first arg() call fills %1 to %3 in one
    // pass; the next two each take the lowest marker left, so their order matters.
    const QString script =
        // compopt works only in a completion that readline runs.
        (helpers_line
         + QStringLiteral("compopt() { :; }\n"
                          "source %1 || exit 9\n"
                          "PATH=%2:$PATH\n"
                          "COMP_WORDS=(%3); COMP_CWORD=%4\n"
                          "COMP_LINE=%5; COMP_POINT=${#COMP_LINE}\n"
                          "_zelvo_cli\n"
                          "printf '%s\\n' \"${COMPREPLY[@]}\"\n"))
            .arg(QStringLiteral(COMPLETION_SCRIPT), QFileInfo(program()).absolutePath(), quoted_words.join(' '))
            .arg(words.size() - 1)
            // readline's line has no blanks around a '=' it split on
            .arg(quoted(words.join(' ').replace(QRegularExpression(QStringLiteral(" = | =$")), QStringLiteral("="))));
    const Ran ran = run(QStringLiteral("bash"), {"-c", script}, directory);
    if (errors)
        *errors = ran.err;
    // With no offers printf still prints one blank line, which is skipped here. Duplicates stay,
    // so an offer made twice fails a comparison.
    QStringList offered = ran.out.split('\n', Qt::SkipEmptyParts);
    offered.sort();
    return offered;
}

// The commands zelvo-cli's overview names, a group's with its word ("image info").
QStringList commands_in_help()
{
    const QString help = run(program(), {"help"}).out;
    // From after the "Commands:" heading to the first blank line, so later sections of the help
    // add no names.
    const QString section = help.section(QStringLiteral("Commands:\n"), 1).section(QStringLiteral("\n\n"), 0, 0);
    QStringList names;
    // Two blanks must follow the name: "  image info  " gives "image info", while a continuation
    // line indented deeper gives nothing.
    static const QRegularExpression name(QStringLiteral("^  ([a-z]+(?: [a-z]+)?)  "),
                                         QRegularExpression::MultilineOption);
    for (auto it = name.globalMatch(section); it.hasNext();)
        names.append(it.next().captured(1));
    return names;
}

// The ports -p offers: the system's, as `ports` lists them, its by-id links and the URL schemes.
QStringList ports_offered()
{
    const QJsonArray listed =
        QJsonDocument::fromJson(run(program(), {"ports", "--json"}).out.toUtf8()).object()["devices"].toArray();
    QStringList ports{"rfc2217://", "tcp://"};
    for (const QJsonValue &port : listed)
        ports.append(port["port"].toString());
    // The links lead to character devices, which QDir::Files alone leaves out; QDir::System adds
    // them. A missing folder gives an empty list.
    for (const QFileInfo &link : QDir(QStringLiteral("/dev/serial/by-id")).entryInfoList(QDir::System | QDir::Files))
        ports.append(link.filePath());
    ports.sort();
    return ports;
}

} // namespace

class TestCliCompletion : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // A failure here keeps Qt Test from running the other tests.
        QVERIFY2(QFileInfo::exists(BASH_COMPLETION), "bash-completion is missing: scripts/install-deps installs it");
    }

    void commands_areThoseOfTheHelp()
    {
        QStringList expected{"--help", "--version"};
        QStringList image_words;
        for (const QString &command : commands_in_help()) {
            const QString first = command.section(' ', 0, 0);
            // A group appears once at the top level: "image info" and "image make" add a single
            // "image".
            if (!expected.contains(first))
                expected.append(first);
            if (first == "image")
                image_words.append(command.section(' ', 1));
        }
        expected.sort();
        QCOMPARE(complete({"zelvo-cli", ""}), expected);
        QCOMPARE(complete({"zelvo-cli", "re"}), QStringList{"restore"});
        QCOMPARE(image_words, QStringList({"info", "make"}));
        QCOMPARE(complete({"zelvo-cli", "image", ""}), image_words);
    }

    // Each command's options, as its own help lists them.
    void options_areThoseOfEachCommandsHelp_data()
    {
        QTest::addColumn<QString>("command");
        for (const QString &command : commands_in_help())
            QTest::newRow(qPrintable(command)) << command;
    }

    void options_areThoseOfEachCommandsHelp()
    {
        QFETCH(QString, command);
        QStringList expected;
        static const QRegularExpression option(QStringLiteral("^  (?:(-[a-z]), )?(--[a-z-]+)"),
                                               QRegularExpression::MultilineOption);
        for (auto it = option.globalMatch(run(program(), QStringList{"help"} + command.split(' ')).out);
             it.hasNext();) {
            const QRegularExpressionMatch match = it.next();
            // An option without a short form leaves the first capture empty; "  -p, --port" gives
            // both -p and --port.
            if (match.capturedLength(1) > 0)
                expected.append(match.captured(1));
            expected.append(match.captured(2));
        }
        expected.sort();
        QCOMPARE(complete(QStringList{"zelvo-cli"} + command.split(' ') + QStringList{"-"}), expected);
    }

    void settingKeys_areTheDevicesOwn()
    {
        QStringList writable;
        for (const device_vocabulary::Setting &setting : device_vocabulary::SETTINGS)
            writable.append(setting.key + QStringLiteral("="));
        writable.sort();
        // The port's name after -p must not be taken for a setting: the next word is still a key.
        QCOMPARE(complete({"zelvo-cli", "set", "-p", "ttyACM0", ""}), writable);

        QStringList readable = device_vocabulary::dump_keys();
        readable.sort();
        QCOMPARE(complete({"zelvo-cli", "get", ""}), readable);
        // A choice's values after its '=': readline, which split the word there, replaces what
        // follows it.
        QCOMPARE(complete({"zelvo-cli", "set", "mode", "=", "M"}), QStringList({"MOAS", "MQTT"}));
        QCOMPARE(complete({"zelvo-cli", "set", "dhcp", "="}), QStringList({"off", "on"}));
    }

    void ports_areTheSystemsAfterDashP()
    {
        const QStringList ports = ports_offered();
        // The two URL schemes are always in the list, so this asks for at least one real port or
        // link; without it the comparison would prove little.
        QVERIFY(ports.size() > 2);
        QCOMPARE(complete({"zelvo-cli", "info", "-p", ""}), ports);
        QCOMPARE(complete({"zelvo-cli", "line", "--port", ""}), ports);
        QCOMPARE(complete({"zelvo-cli", "flash", "-p", "rf"}), QStringList{"rfc2217://"});
    }

    // A path after -p completes as a path: the links a udev-style folder holds, pseudo-terminals.
    void ports_pathsAfterDashP()
    {
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkdir("by-id"));
        QVERIFY(QFile::link("/dev/null", dir.filePath("by-id/usb-Zelvo_StationZelvo_SIM0001-if00")));
        QCOMPARE(complete({"zelvo-cli", "info", "-p", "by-id/usb-Z"}, dir.path()),
                 QStringList{"by-id/usb-Zelvo_StationZelvo_SIM0001-if00"});
        QCOMPARE(complete({"zelvo-cli", "info", "-p", dir.filePath("by")}), QStringList{dir.filePath("by-id")});
        // Only one entry is looked for, as the others change with the terminals open.
        QVERIFY(complete({"zelvo-cli", "info", "-p", "/dev/pts/"}).contains("/dev/pts/ptmx"));
    }

    void files_forImagesBackupsAndReports_data()
    {
        QTest::addColumn<QStringList>("words");
        QTest::newRow("flash IMAGE") << QStringList{"zelvo-cli", "flash", "-p", "ttyACM0", "f"};
        QTest::newRow("restore FILE") << QStringList{"zelvo-cli", "restore", "f"};
        QTest::newRow("line --image") << QStringList{"zelvo-cli", "line", "--image", "f"};
        QTest::newRow("line --report") << QStringList{"zelvo-cli", "line", "--report", "f"};
        QTest::newRow("image info FILE") << QStringList{"zelvo-cli", "image", "info", "f"};
        QTest::newRow("image make IN") << QStringList{"zelvo-cli", "image", "make", "--version", "2.1.0", "f"};
    }

    void files_forImagesBackupsAndReports()
    {
        QFETCH(QStringList, words);
        QTemporaryDir dir;
        // Opening for writing creates the empty file. It and the folder both begin with the "f" of
        // the rows, so both must be offered.
        QFile(dir.filePath("fw-2.1.0.bin")).open(QIODevice::WriteOnly);
        QDir(dir.path()).mkdir("folder");
        QCOMPARE(complete(words, dir.path()), QStringList({"folder", "fw-2.1.0.bin"}));
    }

    void scenarios_afterTest()
    {
        QStringList scenarios = device_vocabulary::diagnostic_names();
        scenarios.sort();
        QCOMPARE(complete({"zelvo-cli", "test", "-p", "ttyACM0", ""}), scenarios);
        QCOMPARE(complete({"zelvo-cli", "line", "--test", "w"}), QStringList{"walk"});
    }

    void withoutBashCompletion_offersTheSame_data()
    {
        QTest::addColumn<QStringList>("words");
        QTest::newRow("commands") << QStringList{"zelvo-cli", ""};
        QTest::newRow("a command's options") << QStringList{"zelvo-cli", "set", "--"};
        QTest::newRow("keys after set") << QStringList{"zelvo-cli", "set", "-p", "ttyACM0", "m"};
        QTest::newRow("a choice after its '='") << QStringList{"zelvo-cli", "set", "mode", "=", "M"};
        // The finished choice must not hold on to the cursor: "d" begins a new key.
        QTest::newRow("a choice, then a new word") << QStringList{"zelvo-cli", "set", "mode", "=", "MOAS", "d"};
        QTest::newRow("ports after -p") << QStringList{"zelvo-cli", "info", "-p", ""};
        QTest::newRow("a path after -p") << QStringList{"zelvo-cli", "info", "-p", "./fo"};
        QTest::newRow("files after flash") << QStringList{"zelvo-cli", "flash", "-p", "ttyACM0", "f"};
        QTest::newRow("image's commands") << QStringList{"zelvo-cli", "image", ""};
        QTest::newRow("scenarios") << QStringList{"zelvo-cli", "test", ""};
    }

    // Sourced on its own the script falls back on bash's own completion: no error at any TAB, and
    // the same offers as with the helpers loaded.
    void withoutBashCompletion_offersTheSame()
    {
        QFETCH(QStringList, words);
        QTemporaryDir dir;
        QFile(dir.filePath("fw-2.1.0.bin")).open(QIODevice::WriteOnly);
        QDir(dir.path()).mkdir("folder");
        QString loaded_errors;
        QString alone_errors;
        const QStringList loaded = complete(words, dir.path(), Helpers::Loaded, &loaded_errors);
        const QStringList alone = complete(words, dir.path(), Helpers::Absent, &alone_errors);
        QCOMPARE(alone_errors, QString());
        QCOMPARE(loaded_errors, QString());
        // Two empty lists would compare equal, so something must be offered.
        QVERIFY(!alone.isEmpty());
        QCOMPARE(alone, loaded);
    }
};

// Needs no display. The moc file is included because the class with Q_OBJECT is declared in this
// source file.
QTEST_GUILESS_MAIN(TestCliCompletion)
#include "test_cli_completion.moc"
