/*
 * Runs ConfigManager::run_diagnostic against a scripted device and checks the pair it returns: the
 * first answer, then the completion text. The call has two phases, a wait for the acknowledgement
 * "running;" and then a polling wait for "ok;" during which the UI callback runs. init() builds a
 * new LinkRig for every test and row and logs its traffic in events; the callback appends to the
 * same list, so the order of lines sent, lines received and callback passes can be compared. A
 * test sets up the device's answers before it makes the call.
 */
#include <QElapsedTimer>
#include <QThread>
#include <QtTest>

#include <memory>

#include "console_capture.h"
#include "link_rig.h"

// Lets a Reply be stored in a test data column and fetched again with QFETCH.
Q_DECLARE_METATYPE(Reply)

namespace {

// The line end goes over the wire, but the results are compared without the last one; one between
// two lines of a burst stays, as in "running;\r\nok;".
const QByteArray ACK = "running;\r\n";
const QByteArray DONE = "ok;\r\n";

} // namespace

class TestDiagnostic : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void notConnected_givesEmptyPairSilently();
    void deviceModel_ackThenOk();
    // Qt Test finds the rows by the _data suffix, so both names must change together.
    void scriptedAnswers_data();
    void scriptedAnswers();
    void uiCallback_runsAfterOtherBurstsNotAfterOk();
    void silentDevice_givesUpAfterTwoSecondsLateAckGoesToNext();
    void shortTimeout_lateAckSkipsCompletionWait();
    void hangUp_reachesCaller_data();
    void hangUp_reachesCaller();

private:
    // The event log shared by the trace and the UI callback, in call order.
    ConfigManager::UiCallback counting_callback()
    {
        return [this] { events.append("ui"); };
    }

    std::unique_ptr<LinkRig> rig;
    QStringList events;
};

void TestDiagnostic::init()
{
    // One test object serves all tests and rows, so entries of the previous run would still be
    // here.
    events.clear();
    rig = std::make_unique<LinkRig>();
    // Entries join direction and text, for example "tx:#diag=walk;" or "rx:ok;".
    rig->config.debug_callback = [this](const QString &direction, const QString &text) {
        events.append(direction + ":" + text);
    };
    QVERIFY(rig->start());
}

void TestDiagnostic::cleanup()
{
    // The rig's debug callback writes to events, so the rig goes while the list still exists. Left
    // to the destructors, events would go first, as it is declared after the rig.
    rig.reset();
}

void TestDiagnostic::notConnected_givesEmptyPairSilently()
{
    rig->serial.disconnect();
    ConsoleCapture capture;
    const auto [initial, final_answer] = rig->config.run_diagnostic("walk", 1.0, counting_callback());
    QCOMPARE(initial, QString());
    QCOMPARE(final_answer, QString());
    QVERIFY(capture.out.isEmpty());
    QVERIFY(events.isEmpty());
    // Gives a request sent by mistake time to reach the device before the check that none did.
    QThread::msleep(50);
    QVERIFY(rig->device.requests().isEmpty());
}

void TestDiagnostic::deviceModel_ackThenOk()
{
    rig->device.set_diag_duration_ms(300);
    QElapsedTimer timer;
    timer.start();
    const auto [initial, final_answer] = rig->config.run_diagnostic("walk", 5.0, counting_callback());
    QCOMPARE(initial, QString("running;"));
    QCOMPARE(final_answer, QString("ok;"));
    // 50 ms of slack below the 300 ms run; the upper bound shows that "ok;" ended the call, not
    // the 5 s time-out.
    QVERIFY(timer.elapsed() >= 250);
    QVERIFY(timer.elapsed() < 2000);
    QCOMPARE(rig->device.requests().first().raw, QByteArray("#diag=walk;\n"));
    QCOMPARE(events.first(), QString("tx:#diag=walk;"));
    // Directly after the request: the callback has not run while the acknowledgement was awaited.
    QCOMPARE(events.at(1), QString("rx:running;"));
    QCOMPARE(events.last(), QString("rx:ok;"));
    // About one pass per 50 ms while the 300 ms run lasts.
    const int passes = events.count("ui");
    QVERIFY2(passes >= 2 && passes <= 10, qPrintable(QString::number(passes)));

    // Without a callback phase 2 only sleeps between polls.
    events.clear();
    const auto [again_initial, again_final] = rig->config.run_diagnostic("step", 5.0);
    QCOMPARE(again_initial, QString("running;"));
    QCOMPARE(again_final, QString("ok;"));
    QCOMPARE(events.count("ui"), 0);
}

void TestDiagnostic::scriptedAnswers_data()
{
    QTest::addColumn<Reply>("answer");
    QTest::addColumn<double>("timeout");
    QTest::addColumn<QString>("initial");
    QTest::addColumn<QString>("final_answer");
    // Whether the callback is expected to run, which tells if the call went on to wait for
    // completion.
    QTest::addColumn<bool>("phase_two");

    // Both lines arrive as one first answer, which is not exactly "running;", so no second phase
    // follows even though "ok;" is in it.
    QTest::newRow("ack and ok in one burst") << reply::bytes(ACK + DONE) << 1.0 << "running;\r\nok;"
                                             << "" << false;
    QTest::newRow("refused") << reply::bytes("error;\r\n") << 1.0 << "error;"
                             << "" << false;
    QTest::newRow("ok with line end accepted") << Reply{{0, ACK, false}, {100, DONE, false}} << 1.0 << "running;"
                                               << "ok;" << true;
    QTest::newRow("other text first, then ok")
        << Reply{{0, ACK, false}, {100, "busy;\r\n", false}, {150, DONE, false}} << 2.5 << "running;"
        << "ok;" << true;
    // The whole text has to be "ok;", not just its end. The text read last is still returned as
    // the final answer.
    QTest::newRow("ok after text in one burst not accepted")
        << Reply{{0, ACK, false}, {100, "xx ok;\r\n", false}} << 0.6 << "running;"
        << "xx ok;" << true;
    QTest::newRow("ack then other text then nothing")
        << Reply{{0, ACK, false}, {100, "busy;\r\n", false}} << 0.6 << "running;"
        << "busy;" << true;
    QTest::newRow("ack then nothing") << reply::bytes(ACK) << 0.5 << "running;"
                                      << "" << true;
    // The byte 0xFF never occurs in UTF-8. It has to vanish rather than become a replacement
    // character, or the text would not equal "running;" and phase two would be skipped.
    QTest::newRow("invalid UTF-8 dropped from ack")
        << Reply{{0, "runn\xffing;\r\n", false}, {100, DONE, false}} << 1.0 << "running;"
        << "ok;" << true;
}

void TestDiagnostic::scriptedAnswers()
{
    QFETCH(Reply, answer);
    QFETCH(double, timeout);
    QFETCH(QString, initial);
    QFETCH(QString, final_answer);
    QFETCH(bool, phase_two);

    rig->device.script({answer});
    QElapsedTimer timer;
    timer.start();
    const auto result = rig->config.run_diagnostic("walk", timeout, counting_callback());
    QCOMPARE(result.first, initial);
    QCOMPARE(result.second, final_answer);
    QCOMPARE(events.contains("ui"), phase_two);
    // Never much longer than the time-out, whatever the device said.
    QVERIFY(timer.elapsed() < timeout * 1000 + 500);
    // Applies to the row "ack then nothing": with 0.5 s the call must last at least 450 ms and
    // less than 1000 ms.
    if (final_answer.isEmpty() && phase_two) // waited for the whole time-out
        QVERIFY(timer.elapsed() >= timeout * 1000 - 50);
}

void TestDiagnostic::uiCallback_runsAfterOtherBurstsNotAfterOk()
{
    // The 200 ms gaps are far longer than a poll, so each piece is read in a pass of its own.
    rig->device.script({Reply{{0, ACK, false}, {200, "busy;\r\n", false}, {200, DONE, false}}});
    const auto result = rig->config.run_diagnostic("step", 3.0, counting_callback());
    QCOMPARE(result.second, QString("ok;"));
    const int busy = events.indexOf("rx:busy;");
    // indexOf() gives -1 for a missing entry, and index 0 is the request.
    QVERIFY(busy > 0);
    // The pass that read "busy;" still calls back; the one that read "ok;" returns at once.
    QCOMPARE(events.at(busy + 1), QString("ui"));
    QCOMPARE(events.last(), QString("rx:ok;"));
}

void TestDiagnostic::silentDevice_givesUpAfterTwoSecondsLateAckGoesToNext()
{
    // The second request gets no answer of its own, so whatever the later "ping?" returns can only
    // be the late acknowledgement.
    rig->device.script({reply::bytes(ACK, 2300), reply::silence()});
    QElapsedTimer timer;
    timer.start();
    // The 20 s time-out does not lengthen the wait for the acknowledgement, which ends after 2 s.
    const auto result = rig->config.run_diagnostic("walk", 20.0, counting_callback());
    QCOMPARE(result.first, QString());
    QCOMPARE(result.second, QString());
    QVERIFY(timer.elapsed() >= 1950);
    QVERIFY(timer.elapsed() < 3000);
    QCOMPARE(events, QStringList{"tx:#diag=walk;"});

    // The late acknowledgement waits for the next exchange.
    QTRY_VERIFY(rig->serial.bytes_waiting() >= ACK.size());
    QCOMPARE(rig->config._send_command("ping?"), QString("running;"));
}

void TestDiagnostic::shortTimeout_lateAckSkipsCompletionWait()
{
    // The acknowledgement comes at 1200 ms, after the 1 s time-out but within the 2 s allowed for
    // it. It is still returned, but the time-out counts from the start of the call, so nothing is
    // left for phase two and "ok;" is not read.
    rig->device.script({Reply{{1200, ACK, false}, {100, DONE, false}}});
    QElapsedTimer timer;
    timer.start();
    const auto result = rig->config.run_diagnostic("walk", 1.0, counting_callback());
    QCOMPARE(result.first, QString("running;"));
    QCOMPARE(result.second, QString());
    QCOMPARE(events.count("ui"), 0);
    QVERIFY(timer.elapsed() < 1900);
}

void TestDiagnostic::hangUp_reachesCaller_data()
{
    QTest::addColumn<Reply>("answer");
    // One row for each phase: the line drops while the call waits for the acknowledgement, or 150
    // ms after it, during the wait for completion.
    QTest::newRow("before the ack") << reply::hang_up(100);
    QTest::newRow("after the ack") << Reply{{0, ACK, false}, {150, {}, true}};
}

void TestDiagnostic::hangUp_reachesCaller()
{
    QFETCH(Reply, answer);
    rig->device.script({answer});
    // Unlike a link that was never connected, which gives an empty pair, a link lost during the
    // call throws.
    QVERIFY_THROWS_EXCEPTION(SerialError, rig->config.run_diagnostic("walk", 3.0, counting_callback()));
    // The failed call does not close the link itself.
    QVERIFY(rig->serial.is_connected());
}

QTEST_GUILESS_MAIN(TestDiagnostic)
#include "test_diagnostic.moc"
