/*
 * Checks the words a user gets when a connection fails or a device answers oddly. For a port,
 * classify_open_failure turns the system's error text into an OpenFailure, and that cause goes
 * together with the raw text to two writers, status_texts::open_failed for the window and
 * open_failure_text for the command line. A network failure takes a parallel path: one
 * NetworkError carries cause, host, port and detail, and both wordings come from it. The tests are
 * pairs, a _data function that fills a table and a function of the same name that runs once per
 * row, so a new case is usually just a new row.
 */
#include <QtTest>

#include <clocale>

#include "device_link.h"
#include "network_error.h"
#include "open_failure.h"
#include "status_texts.h"

// QtTest stores column values by meta type, so both enums are declared for it here. The macro has
// to stand at global scope, which is why it is not inside the anonymous namespace below.
Q_DECLARE_METATYPE(OpenFailure)
Q_DECLARE_METATYPE(NetworkFailure)

namespace {
// The expected texts spell out "ttyACM0" themselves instead of using this constant, so a change
// here has to be made in the rows too.
const QString PORT = QStringLiteral("ttyACM0");
} // namespace

class TestStatusTexts : public QObject
{
    Q_OBJECT

private slots:
    // The rows below are the system's texts in English, as the C locale gives them.
    void initTestCase() { std::setlocale(LC_MESSAGES, "C"); }

    // The texts Qt 6.4 gives on Debian 12 when open() fails, as seen there: a port opened twice,
    // a missing path, a node without permission (as a user outside its group) and one held with
    // TIOCEXCL by another program all come with one error code; only the text differs.
    void classify_errorTexts_data()
    {
        // The plain literals in the rows become QString because the column is declared so; a
        // column type that differs from the QFETCH type makes the test abort.
        QTest::addColumn<QString>("error_text");
        QTest::addColumn<OpenFailure>("cause");
        QTest::newRow("node without permission") << "Permission denied" << OpenFailure::Permission;
        QTest::newRow("held exclusively by another program") << "Device or resource busy" << OpenFailure::Busy;
        // Starts with the same word as "Permission denied" but has another cause, so a match on
        // "Permission" alone would get one of the two rows wrong.
        QTest::newRow("lock file held by another program")
            << "Permission error while locking the device" << OpenFailure::Locked;
        QTest::newRow("device gone") << "No such file or directory" << OpenFailure::Gone;
        QTest::newRow("not a serial port") << "Inappropriate ioctl for device" << OpenFailure::Other;
        QTest::newRow("a directory") << "Is a directory" << OpenFailure::Other;
        // The text has to match as a whole. A search for "Permission denied" inside it would
        // answer Permission here, and the user would lose the rest of the message.
        QTest::newRow("a known text inside another") << "Error: Permission denied" << OpenFailure::Other;
        // An empty text is a legal input and falls to Other like an unknown one.
        QTest::newRow("no text") << "" << OpenFailure::Other;
    }

    void classify_errorTexts()
    {
        QFETCH(QString, error_text);
        QFETCH(OpenFailure, cause);
        QCOMPARE(classify_open_failure(error_text), cause);
    }

    // One table of causes: the core reads the cause from the system's text once, and each
    // program says what to do about it in its own words (the window's status bar, zelvo-cli's
    // error line), leaving the raw text to the causes it does not know.
    void openFailed_eachProgramSaysWhatToDo_data()
    {
        // The two list columns hold fragments that must appear somewhere in the message, not the
        // whole message, so the wording around them can change without touching the table.
        QTest::addColumn<QString>("error_text");
        QTest::addColumn<OpenFailure>("cause");
        QTest::addColumn<QStringList>("status_says");
        QTest::addColumn<QStringList>("cli_says");
        // "$USER" is expected literally: the command is meant to be pasted into a shell, which
        // fills in the name.
        QTest::newRow("permission") << "Permission denied" << OpenFailure::Permission
                                    << QStringList{"No permission to open ttyACM0", "dialout", "log out and back in"}
                                    << QStringList{"dialout group", "sudo usermod -aG dialout $USER",
                                                   "log out and back in"};
        QTest::newRow("in use") << "Device or resource busy" << OpenFailure::Busy
                                << QStringList{"ttyACM0 is in use by another program", "ModemManager", "terminal",
                                               "second Setup Zelvo"}
                                << QStringList{"port busy", "ModemManager", "terminal program", "wait a few seconds"};
        // For the window Locked reads like Busy, while the command line must also mention the
        // lock.
        QTest::newRow("locked") << "Permission error while locking the device" << OpenFailure::Locked
                                << QStringList{"ttyACM0 is in use by another program"}
                                << QStringList{"port busy", "lock", "a second zelvo-cli or Setup Zelvo"};
        QTest::newRow("gone") << "No such file or directory" << OpenFailure::Gone
                              << QStringList{"ttyACM0 is gone", "press 🔄"}
                              << QStringList{"plug the device in", "'zelvo-cli ports'"};
        // An unknown cause is the one case where the system's text has to show in both programs.
        // The window puts the port's name before it, the command line says "the port".
        QTest::newRow("other") << "Inappropriate ioctl for device" << OpenFailure::Other
                               << QStringList{"Cannot open ttyACM0: Inappropriate ioctl for device"}
                               << QStringList{"cannot open the port: Inappropriate ioctl for device"};
    }

    void openFailed_eachProgramSaysWhatToDo()
    {
        QFETCH(QString, error_text);
        QFETCH(OpenFailure, cause);
        QFETCH(QStringList, status_says);
        QFETCH(QStringList, cli_says);
        // Ties the row together: without it a row could check the wording for a cause that its own
        // error text never leads to.
        QCOMPARE(classify_open_failure(error_text), cause);

        // The raw text is handed over for known causes as well; the check further down makes sure
        // it is then left out.
        const QString status = status_texts::open_failed(PORT, cause, error_text);
        // as_const keeps the loop from detaching the list. The first missing fragment ends the
        // row, and the failure prints the whole message.
        for (const QString &part : std::as_const(status_says))
            QVERIFY2(status.contains(part), qPrintable(status));
        // A cause put in words does not repeat the system's jargon.
        if (cause != OpenFailure::Other)
            QVERIFY2(!status.contains(error_text), qPrintable(status));

        // The port's name is not an argument here, so the command line's text cannot name it.
        const QString cli = open_failure_text(cause, error_text);
        for (const QString &part : std::as_const(cli_says))
            QVERIFY2(cli.contains(part), qPrintable(cli));
        // The command line has no Connect button and no refresh button to point to.
        QVERIFY2(!cli.contains("Connect") && !cli.contains("🔄"), qPrintable(cli));
    }

    // A port URL that failed: the core decides why once (NetworkError), zelvo-cli says it in the
    // line it has (the error's own text), the status bar says it with what to do, in the same words.
    void networkFailed_eachProgramSaysWhatToDo_data()
    {
        QTest::addColumn<NetworkFailure>("failure");
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("detail");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("cli_says");
        // Has to stay equal to the URL that the test function passes to network_failed, as several
        // expected texts are built from it.
        const QString url = QStringLiteral("tcp://station.example:3001");
        QTest::newRow("refused") << NetworkFailure::Refused << "station.example"
                                 << ""
                                 << "station.example:3001 refused the connection: is ser2net running there, and is "
                                    "this its port?"
                                 << "connection refused (is ser2net running there?)";
        // The host comes in bare and gets its brackets in the status text, since its own colons
        // would otherwise run into ":3001". The URL passed with this row still names
        // station.example, so the row also shows that the host is taken from the error.
        QTest::newRow("refused, IPv6 in brackets")
            << NetworkFailure::Refused << "fd00::5"
            << ""
            << "[fd00::5]:3001 refused the connection: is ser2net running there, and is this its port?"
            << "connection refused";
        QTest::newRow("unresolved") << NetworkFailure::Unresolved << "station.example"
                                    << ""
                                    << url
                                           + ": cannot resolve station.example: check the host's name, or give its "
                                             "address"
                                    << "cannot resolve station.example";
        QTest::newRow("time-out") << NetworkFailure::Timeout << "station.example"
                                  << ""
                                  << "No connection to station.example:3001 within 5 s: is the host up, and the "
                                     "tunnel or VPN to it?"
                                  << "no connection within 5 s";
        // ser2net's own detail is given but appears in neither expected text: the cause already
        // says it in plainer words.
        QTest::newRow("another client holds the port")
            << NetworkFailure::PortInUse << "station.example"
            << "Port's device already in use"
            << url + ": another client is using this ser2net port: close it, or wait a few seconds, then press Connect"
            << "another client is using this ser2net port";
        // Here the detail does matter, as it tells why the device could not be opened: the status
        // has it in parentheses, the command line after a colon.
        QTest::newRow("ser2net cannot open its device")
            << NetworkFailure::DeviceOpenFailure << "station.example"
            << "Device open failure: No such file"
            << url
                   + ": ser2net cannot open its device (Device open failure: No such file): is the station plugged "
                     "in there?"
            << "ser2net cannot open its device: Device open failure: No such file";
        // With no advice to give, the status is "Cannot open", the URL and then exactly the words
        // of the command line.
        QTest::newRow("unreachable, the system's reason")
            << NetworkFailure::Unreachable << "station.example"
            << "Network unreachable"
            << "Cannot open " + url + ": cannot connect to station.example:3001: Network unreachable"
            << "cannot connect to station.example:3001: Network unreachable";
    }

    void networkFailed_eachProgramSaysWhatToDo()
    {
        QFETCH(NetworkFailure, failure);
        QFETCH(QString, host);
        QFETCH(QString, detail);
        QFETCH(QString, status);
        QFETCH(QString, cli_says);
        const NetworkError error(failure, host, 3001, detail);
        // The status is compared whole, the error's own text only by a fragment: the IPv6 row, for
        // example, gives just "connection refused".
        QCOMPARE(status_texts::network_failed(QStringLiteral("tcp://station.example:3001"), error), status);
        QVERIFY2(error.text().contains(cli_says), qPrintable(error.text()));
    }

    void deviceTexts_nameWhatCame_data()
    {
        // Unlike in the tables above, the functions under test run while the table is filled; the
        // test function merely compares two finished strings.
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::newRow("connected with a version") << status_texts::connected(PORT, "StationZelvo", "2.4.1")
                                                  << "Connected to ttyACM0: StationZelvo, firmware 2.4.1";
        // An empty version drops the whole ", firmware ..." part, comma included, instead of
        // leaving it without a number.
        QTest::newRow("connected without a version")
            << status_texts::connected(PORT, "StationZelvo", "") << "Connected to ttyACM0: StationZelvo";
        QTest::newRow("another device type") << status_texts::unsupported_device(PORT, "OtherBox")
                                             << "The device on ttyACM0 is not a StationZelvo: it reports 'OtherBox'";
        // The same function as in the row above: an empty device type means that nothing answered,
        // which calls for other advice than a wrong device.
        QTest::newRow("no answer") << status_texts::unsupported_device(PORT, "")
                                   << "No answer from ttyACM0: the wrong port, or a board still starting "
                                      "(wait a few seconds, then press Connect)";
        QTest::newRow("link failed while connecting") << status_texts::connect_link_failed(PORT, "Input/output error")
                                                      << "Lost ttyACM0 while connecting: Input/output error";
        QTest::newRow("watchdog, no answer") << status_texts::stopped_answering() << "Device stopped answering";
        // A reason is added in parentheses; without an argument, as in the row above, the sentence
        // ends after "answering".
        QTest::newRow("watchdog, link failed")
            << status_texts::stopped_answering("Input/output error") << "Device stopped answering (Input/output error)";
    }

    void deviceTexts_nameWhatCame()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(text, expected);
    }
};

// Runs on a core application without a GUI, so no display is needed. The moc file is included
// below because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestStatusTexts)
#include "test_status_texts.moc"
