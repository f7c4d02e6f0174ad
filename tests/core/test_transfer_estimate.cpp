// The rate of an upload so far and the time it still needs, as the window's status bar and
// zelvo-cli show them.
#include <QtTest>

#include <optional>

#include "transfer_estimate.h"

namespace {

// Checks the arithmetic behind an upload's rate, time left, size and duration texts and shortest
// possible time. Each function ending in _data fills a table, and Qt Test runs the function of the
// same name once per row. Samples carry their own times in milliseconds, so a TransferEstimate is
// fed a made-up run and no test waits on a clock. The other helpers are called directly with one
// input and compared with the row's result.
struct Sample
{
    qint64 sent;
    qint64 at_ms;
};

} // namespace

// A table column needs its type known to Qt's meta-type system, and the macro has to stand at
// global scope, outside the unnamed namespace.
Q_DECLARE_METATYPE(QList<Sample>)
Q_DECLARE_METATYPE(std::optional<qint64>)

class TestTransferEstimate : public QObject
{
    Q_OBJECT

private slots:
    void secondsLeft_fromTheRateSinceTheFirstSample_data()
    {
        QTest::addColumn<qint64>("total");
        QTest::addColumn<QList<Sample>>("samples");
        QTest::addColumn<std::optional<qint64>>("seconds_left");
        // Empty means no estimate, which differs from 0 seconds left. It is a typed variable
        // because a row's values must match their column's type exactly; the qint64(...) casts
        // below are there for the same reason.
        const std::optional<qint64> none;
        constexpr qint64 MIB2 = 2 * 1024 * 1024;

        QTest::newRow("no sample yet") << MIB2 << QList<Sample>{} << none;
        QTest::newRow("one sample") << MIB2 << QList<Sample>{{1024, 200}} << none;
        // Together with the next row this pins the shortest usable span: 1999 ms gives nothing,
        // 2000 ms gives an estimate.
        QTest::newRow("samples 1.999 s apart: too early") << MIB2 << QList<Sample>{{0, 0}, {10240, 1999}} << none;
        // 5 KiB/s, the protocol's pace: 2 MiB less the 10 KiB sent take 408 s.
        QTest::newRow("2 s apart at the protocol's pace")
            << MIB2 << QList<Sample>{{0, 0}, {10240, 2000}} << std::optional<qint64>(408);
        // The first sample is the baseline, whenever it came: a slow start (INIT, an erase) before
        // it does not count.
        QTest::newRow("baseline after the first piece")
            << qint64(20480) << QList<Sample>{{1024, 5000}, {11264, 7000}} << std::optional<qint64>(2);
        // 10000 bytes in 2 s make 5000 bytes/s, and the 20000 left take exactly 4 s, so rounding
        // up must not turn it into 5.
        QTest::newRow("a rest of exactly n seconds reads n")
            << qint64(30000) << QList<Sample>{{0, 0}, {10000, 2000}} << std::optional<qint64>(4);
        // One byte more leaves 20001, or 4.0002 s, which reads 5.
        QTest::newRow("a part second rounds up")
            << qint64(30001) << QList<Sample>{{0, 0}, {10000, 2000}} << std::optional<qint64>(5);
        // 11000 bytes in 5 s make 2200 bytes/s, so the 29000 left take 13.18 s, read as 14. The
        // last piece alone, 1000 bytes in 3 s, would give 87 s.
        QTest::newRow("the rate is that of the whole run, not of the last piece")
            << qint64(40000) << QList<Sample>{{0, 0}, {1000, 1000}, {10000, 2000}, {11000, 5000}}
            << std::optional<qint64>(14);
        QTest::newRow("all sent") << qint64(10000) << QList<Sample>{{0, 0}, {10000, 2500}} << std::optional<qint64>(0);
        // The span is long enough, but a rate of zero gives no finite time, so the result is
        // empty.
        QTest::newRow("nothing moved in 3 s") << qint64(10000) << QList<Sample>{{512, 0}, {512, 3000}} << none;
        // Without the cap the rest would be negative: 10000 less 99999.
        QTest::newRow("more than the total counts as the total")
            << qint64(10000) << QList<Sample>{{0, 0}, {99999, 2000}} << std::optional<qint64>(0);
        // A 4 GiB image trickling in: no overflow in the arithmetic.
        QTest::newRow("largest image at 1 byte/s")
            << qint64(0xFFFFFFFF) << QList<Sample>{{0, 0}, {2, 2000}} << std::optional<qint64>(0xFFFFFFFDLL);
    }

    void secondsLeft_fromTheRateSinceTheFirstSample()
    {
        QFETCH(qint64, total);
        QFETCH(QList<Sample>, samples);
        QFETCH(std::optional<qint64>, seconds_left);

        TransferEstimate estimate(total);
        for (const Sample &sample : std::as_const(samples))
            estimate.add_sample(sample.sent, sample.at_ms);
        QCOMPARE(estimate.seconds_left(), seconds_left);
        // Rate and time left must be there together or missing together, even when 0 s are left.
        QCOMPARE(estimate.bytes_per_second().has_value(), seconds_left.has_value());
        QVERIFY(estimate.sent_bytes() <= total);
    }

    void bytesPerSecond_movedOverSpan()
    {
        TransferEstimate estimate(1 << 20);
        estimate.add_sample(1024, 300);
        estimate.add_sample(1024 + 12 * 1024, 2700);
        // The baseline's 1024 bytes and 300 ms drop out: 12288 bytes in 2400 ms are 5120 bytes/s.
        // An empty rate turns into -1 and fails the comparison.
        QCOMPARE(estimate.bytes_per_second().value_or(-1), 12 * 1024 * 1000.0 / 2400);
    }

    void kibStarted_data()
    {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<qint64>("kib");
        QTest::newRow("nothing") << qint64(0) << qint64(0);
        QTest::newRow("one byte") << qint64(1) << qint64(1);
        QTest::newRow("one chunk") << qint64(1024) << qint64(1);
        QTest::newRow("one chunk and a byte") << qint64(1025) << qint64(2);
        // 3000 / 1024 is 2.93, and a KiB that has been started counts whole.
        QTest::newRow("three chunks' worth, short") << qint64(3000) << qint64(3);
        QTest::newRow("2 MiB") << qint64(2 * 1024 * 1024) << qint64(2048);
    }

    void kibStarted()
    {
        QFETCH(qint64, bytes);
        QFETCH(qint64, kib);
        QCOMPARE(kib_started(bytes), kib);
    }

    void durationText_data()
    {
        QTest::addColumn<qint64>("seconds");
        QTest::addColumn<QString>("text");
        QTest::newRow("nothing left") << qint64(0) << "0 s";
        QTest::newRow("under a minute") << qint64(28) << "28 s";
        QTest::newRow("last second of the first minute") << qint64(59) << "59 s";
        QTest::newRow("a minute") << qint64(60) << "1 min 0 s";
        QTest::newRow("minutes and seconds") << qint64(190) << "3 min 10 s";
        QTest::newRow("last second of the first hour") << qint64(3599) << "59 min 59 s";
        // 3725 s are 1 h 2 min 5 s; from an hour on the seconds are cut off, not rounded.
        QTest::newRow("an hour: seconds dropped") << qint64(3600 + 125) << "1 h 2 min";
        // Hours keep counting past 24, and zero minutes are still written.
        QTest::newRow("a day") << qint64(86400 + 59) << "24 h 0 min";
    }

    void durationText()
    {
        QFETCH(qint64, seconds);
        QFETCH(QString, text);
        QCOMPARE(duration_text(seconds), text);
    }

    // The floor the protocol sets (0.2 s per exchange, the quiet lines and the pause after APPLY)
    // and the one --fast keeps (its shorter quiet lines and the quiet after VERIFY's OK).
    void uploadFloor_data()
    {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<qint64>("chunks");
        QTest::addColumn<double>("protocol_s");
        QTest::addColumn<double>("fast_s");
        QTest::newRow("empty: INIT and VERIFY only") << qint64(0) << qint64(0) << 2.0 << 0.7;
        QTest::newRow("one byte, one chunk") << qint64(1) << qint64(1) << 2.2 << 0.7;
        QTest::newRow("a full chunk") << qint64(1024) << qint64(1) << 2.2 << 0.7;
        QTest::newRow("a byte more, a second chunk") << qint64(1025) << qint64(2) << 2.4 << 0.7;
        // 256 chunks at 0.2 s add 51.2 s to the 2.0 s of an empty image. The fast pace adds
        // nothing per chunk.
        QTest::newRow("256 KiB") << qint64(256 * 1024) << qint64(256) << 53.2 << 0.7;
    }

    void uploadFloor()
    {
        QFETCH(qint64, bytes);
        QFETCH(qint64, chunks);
        QFETCH(double, protocol_s);
        QFETCH(double, fast_s);
        QCOMPARE(chunk_count(bytes), chunks);
        // Multiples of 0.2 are inexact in binary, hence the relative comparison, which suits these
        // rows because no expected floor is 0.
        QVERIFY(qFuzzyCompare(upload_floor_seconds(bytes, OTAManager::PROTOCOL_PACE), protocol_s));
        QVERIFY(qFuzzyCompare(upload_floor_seconds(bytes, OTAManager::FAST_PACE), fast_s));
    }
};

// No application object is created; nothing here uses an event loop.
QTEST_APPLESS_MAIN(TestTransferEstimate)
#include "test_transfer_estimate.moc"
