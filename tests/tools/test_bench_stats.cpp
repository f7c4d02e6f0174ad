#include "bench_stats.h"
#include "chunk_syscalls.h"

#include <QBuffer>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>

using bench_stats::Point;

Q_DECLARE_METATYPE(std::vector<Point>)
Q_DECLARE_METATYPE(std::vector<double>)

class TestBenchStats : public QObject
{
    Q_OBJECT
private slots:
    void fit_givesLineAndSlopeInterval_data();
    void fit_givesLineAndSlopeInterval();
    void degenerate_pointsGiveNoSlopeOrNoInterval();
    void t95_matchesTables_data();
    void t95_matchesTables();
    void betweenRuns_intervalFromSpreadOfSlopes();
    void medianInterval_fromRanks_data();
    void medianInterval_fromRanks();
    void pairedRatio_roundByRound_data();
    void pairedRatio_roundByRound();
    void randomOrder_seededPermutationsWithoutFixedPredecessor();
    void chunkSyscalls_countedPerThreadBetweenItsLogLines();
};

void TestBenchStats::fit_givesLineAndSlopeInterval_data()
{
    QTest::addColumn<std::vector<Point>>("points");
    QTest::addColumn<double>("intercept");
    QTest::addColumn<double>("slope");
    QTest::addColumn<double>("margin");

    std::vector<Point> exact;
    for (int x = 0; x < 10; ++x)
        exact.push_back({double(x), 3 + 2.0 * x});
    QTest::newRow("points on a line: no scatter, no interval") << exact << 3.0 << 2.0 << 0.0;
    // Residuals -0.8 0.6 1.0 -0.6 -0.2: s² = 2.4 / 3, Sxx = 10, t(3) = 3.182.
    QTest::newRow("scattered points: textbook slope and interval")
        << std::vector<Point>{{1, 2}, {2, 4}, {3, 5}, {4, 4}, {5, 5}} << 2.2 << 0.6 << 3.182 * std::sqrt(0.8 / 10);
    // Lines held against µs per line: large x, a tiny slope, which naive sums of squares would lose.
    std::vector<Point> far;
    for (int i = 0; i < 1000; ++i)
        far.push_back({1e6 + 100.0 * i, 80 + 0.0002 * (1e6 + 100.0 * i)});
    QTest::newRow("large x, small slope") << far << 80.0 << 0.0002 << 0.0;
}

void TestBenchStats::fit_givesLineAndSlopeInterval()
{
    QFETCH(std::vector<Point>, points);
    QFETCH(double, intercept);
    QFETCH(double, slope);
    QFETCH(double, margin);

    const bench_stats::Fit fit = bench_stats::fit(points);
    QCOMPARE(fit.points, int(points.size()));
    QVERIFY2(std::abs(fit.slope - slope) < 1e-6 * std::max(1.0, std::abs(slope)) + 1e-9,
             qPrintable(QString::number(fit.slope, 'g', 10)));
    QVERIFY2(std::abs(fit.intercept - intercept) < 1e-3, qPrintable(QString::number(fit.intercept, 'g', 10)));
    QVERIFY2(std::abs(fit.slope_margin - margin) < 1e-3 * std::max(margin, 1e-6) + 1e-12,
             qPrintable(QString::number(fit.slope_margin, 'g', 10)));
}

void TestBenchStats::degenerate_pointsGiveNoSlopeOrNoInterval()
{
    QCOMPARE(bench_stats::fit({}).points, 0);
    QCOMPARE(bench_stats::fit({{2, 1}, {2, 5}, {2, 3}}).points, 0);

    // Two points fix a line but say nothing about the noise around it.
    const bench_stats::Fit two = bench_stats::fit({{0, 1}, {1, 3}});
    QCOMPARE(two.points, 2);
    QCOMPARE(two.slope, 2.0);
    QVERIFY(std::isinf(two.slope_margin));
}

void TestBenchStats::t95_matchesTables_data()
{
    QTest::addColumn<int>("df");
    QTest::addColumn<double>("t");
    QTest::newRow("1") << 1 << 12.706;
    QTest::newRow("10") << 10 << 2.228;
    QTest::newRow("11, first from the expansion") << 11 << 2.201;
    QTest::newRow("30") << 30 << 2.042;
    QTest::newRow("120") << 120 << 1.980;
    QTest::newRow("10000") << 10000 << 1.960;
}

void TestBenchStats::t95_matchesTables()
{
    QFETCH(int, df);
    QFETCH(double, t);
    QVERIFY2(std::abs(bench_stats::t95(df) - t) < 0.002, qPrintable(QString::number(bench_stats::t95(df))));
}

void TestBenchStats::betweenRuns_intervalFromSpreadOfSlopes()
{
    std::vector<bench_stats::Fit> runs(3);
    runs[0].slope = 1;
    runs[1].slope = 2;
    runs[2].slope = 3;
    // Standard deviation 1 over three runs: 4.303 / sqrt(3).
    QVERIFY(std::abs(bench_stats::slope_margin_between(runs) - 4.303 / std::sqrt(3.0)) < 1e-3);

    runs.resize(1);
    QVERIFY(std::isinf(bench_stats::slope_margin_between(runs)));
}

void TestBenchStats::medianInterval_fromRanks_data()
{
    QTest::addColumn<std::vector<double>>("values");
    QTest::addColumn<double>("low");
    QTest::addColumn<double>("median");
    QTest::addColumn<double>("high");

    // 40 values, as the start-up rounds: ranks 20 ± 1.96 * sqrt(40) / 2 give the 13th and the 28th.
    std::vector<double> forty;
    for (int i = 40; i >= 1; --i)
        forty.push_back(i);
    QTest::newRow("forty values, unsorted") << forty << 13.0 << 20.5 << 28.0;
    QTest::newRow("few values span their whole range") << std::vector<double>{5, 1, 3, 2, 4} << 1.0 << 3.0 << 5.0;
    // One long tail, as a start-up the machine delayed: the median and its interval stay put.
    std::vector<double> tail(forty);
    tail[0] = 1000;
    QTest::newRow("an outlier moves nothing") << tail << 13.0 << 20.5 << 28.0;
    QTest::newRow("none") << std::vector<double>{} << 0.0 << 0.0 << 0.0;
}

void TestBenchStats::medianInterval_fromRanks()
{
    QFETCH(std::vector<double>, values);
    QFETCH(double, low);
    QFETCH(double, median);
    QFETCH(double, high);

    const bench_stats::Interval interval = bench_stats::median_interval(values);
    QCOMPARE(interval.low, low);
    QCOMPARE(interval.median, median);
    QCOMPARE(interval.high, high);
}

void TestBenchStats::pairedRatio_roundByRound_data()
{
    QTest::addColumn<std::vector<double>>("numerators");
    QTest::addColumn<std::vector<double>>("denominators");
    QTest::addColumn<double>("low");
    QTest::addColumn<double>("median");
    QTest::addColumn<double>("high");

    // The machine slows down over the run, both programs alike: every round says 2.
    QTest::newRow("drift that slows both alike")
        << std::vector<double>{20, 40, 60, 80, 100} << std::vector<double>{10, 20, 30, 40, 50} << 2.0 << 2.0 << 2.0;
    // Ratios 3, 1, 2.5, 2, 3; the ratio of the medians would be 45 / 20 = 2.25, and pairing the
    // sorted lists would give 2.
    QTest::newRow("median of the ratios, not ratio of the medians")
        << std::vector<double>{30, 20, 100, 50, 45} << std::vector<double>{10, 20, 40, 25, 15} << 1.0 << 2.5 << 3.0;
    QTest::newRow("a round without its pair is left out")
        << std::vector<double>{2, 4, 6, 1000} << std::vector<double>{1, 2, 3} << 2.0 << 2.0 << 2.0;
}

void TestBenchStats::pairedRatio_roundByRound()
{
    QFETCH(std::vector<double>, numerators);
    QFETCH(std::vector<double>, denominators);
    QFETCH(double, low);
    QFETCH(double, median);
    QFETCH(double, high);

    const bench_stats::Interval interval = bench_stats::paired_ratio_interval(numerators, denominators);
    QCOMPARE(interval.low, low);
    QCOMPARE(interval.median, median);
    QCOMPARE(interval.high, high);
}

void TestBenchStats::randomOrder_seededPermutationsWithoutFixedPredecessor()
{
    constexpr int PROGRAMS = 7;
    constexpr int ROUNDS = 300;
    constexpr std::uint64_t SEED = 1;
    std::mt19937_64 random(SEED);
    std::mt19937_64 again(SEED);
    std::mt19937_64 other(SEED + 1);
    std::vector<int> sequence;
    bool other_differs = false;
    for (int round = 0; round < ROUNDS; ++round) {
        const std::vector<int> order = bench_stats::random_order(PROGRAMS, random);
        std::vector<int> sorted = order;
        std::sort(sorted.begin(), sorted.end());
        for (int i = 0; i < PROGRAMS; ++i)
            QCOMPARE(sorted[size_t(i)], i);
        QCOMPARE(bench_stats::random_order(PROGRAMS, again), order);
        other_differs = other_differs || bench_stats::random_order(PROGRAMS, other) != order;
        sequence.insert(sequence.end(), order.begin(), order.end());
    }
    QVERIFY(other_differs);

    // Each program follows each other one about equally often, across rounds too: a rotation
    // would give every program the same predecessor in every round.
    std::vector<int> follows(PROGRAMS * PROGRAMS, 0);
    for (size_t i = 1; i < sequence.size(); ++i)
        ++follows[size_t(sequence[i - 1] * PROGRAMS + sequence[i])];
    const int fair_share = ROUNDS * PROGRAMS / (PROGRAMS * (PROGRAMS - 1));
    for (int before = 0; before < PROGRAMS; ++before) {
        for (int after = 0; after < PROGRAMS; ++after) {
            const int count = follows[size_t(before * PROGRAMS + after)];
            if (before != after)
                QVERIFY2(count > fair_share / 2 && count < fair_share * 2,
                         qPrintable(QStringLiteral("%1 after %2: %3 times").arg(after).arg(before).arg(count)));
        }
    }

    // The draws are the generator's own, which the standard fixes: a printed seed gives the same
    // order with any compiler and library.
    std::mt19937_64 printed(SEED);
    QCOMPARE(bench_stats::random_order(PROGRAMS, printed), (std::vector<int>{3, 1, 4, 6, 5, 0, 2}));
    QCOMPARE(bench_stats::random_order(1, printed), std::vector<int>{0});
    QVERIFY(bench_stats::random_order(0, printed).empty());
}

QTEST_APPLESS_MAIN(TestBenchStats)
#include "test_bench_stats.moc"

void TestBenchStats::chunkSyscalls_countedPerThreadBetweenItsLogLines()
{
    // Two threads of one client, two chunks each, as strace -f writes them: the second thread's
    // number padded, a call cut in two by the other thread, a progress line and a lock between
    // the chunks, and calls before and after the chunks that do not count.
    QByteArray trace = R"(11567 openat(AT_FDCWD, "/dev/pts/26", O_RDWR|O_NOCTTY|O_NONBLOCK) = 6
11567 write(6, "#device?;\n", 10) = 10
11567 write(2, "/dev/pts/26: Step 2/4: Uploading firmware\n", 42) = 42
980   write(2, "/dev/pts/27: Step 2/4: Uploading firmware\n", 42 <unfinished ...>
11567 write(6, "\245Z\2\6\4", 1036) = 1036
980   <... write resumed>) = 42
11567 ioctl(6, TCSBRK, 1)               = 0
980   write(7, "\245Z\2\6\4", 1036) = 1036
11567 poll([{fd=6, events=POLLIN}], 1, 50 <unfinished ...>
980   ioctl(7, TCSBRK, 1)               = 0
11567 <... poll resumed>) = 1 ([{fd=6, revents=POLLIN}])
980   poll([{fd=7, events=POLLIN}], 1, 50) = 1 ([{fd=7, revents=POLLIN}])
11567 read(6, "\245Z\202\1\0\266\f", 65536) = 7
980   read(7, "\245Z\202\1\0\266\f", 65536) = 7
11567 write(2, "/dev/pts/26: 50%\n", 17) = 17
980   futex(0x55d0, FUTEX_WAIT_PRIVATE, 2, NULL) = 0
11567 write(6, "\245Z\2\6\4", 1036) = 1036
11567 ioctl(6, TCSBRK, 1)               = 0
11567 poll([{fd=6, events=POLLIN}], 1, 50) = 1 ([{fd=6, revents=POLLIN}])
11567 read(6, "\245Z\202\1\0\266\f", 65536) = 7
11567 ioctl(6, FIONREAD, [0])           = 0
980   write(7, "\245Z\2\6\4", 1036) = 1036
980   ioctl(7, TCSBRK, 1)               = 0
980   poll([{fd=7, events=POLLIN}], 1, 50) = 1 ([{fd=7, revents=POLLIN}])
980   read(7, "\245Z\202\1\0\266\f", 65536) = 7
11567 write(2, "/dev/pts/26: All chunks uploaded\n", 33) = 33
980   write(2, "/dev/pts/27: All chunks uploaded\n", 33) = 33
11567 write(6, "\245Z\3\0\0", 6) = 6
980   +++ exited with 0 +++
)";
    QBuffer whole(&trace);
    QVERIFY(whole.open(QIODevice::ReadOnly));
    const chunk_syscalls::ChunkSyscalls counted =
        chunk_syscalls::count(whole, 2, 2, "Step 2/4: Uploading firmware", "All chunks uploaded");
    QVERIFY(counted.ok);
    const std::vector<std::pair<QString, double>> expected{{"write", 1.0},
                                                           {"ioctl TCSBRK (tcdrain)", 1.0},
                                                           {"poll", 1.0},
                                                           {"read", 1.0},
                                                           {"ioctl FIONREAD (bytes waiting)", 0.25}};
    QCOMPARE(counted.on_port, expected);
    QCOMPARE(counted.port_total(), 4.25);
    // The progress line and the lock: two calls over four chunks.
    QCOMPARE(counted.others, 0.5);

    // A thread that never wrote its closing line: no figure rather than a wrong one.
    QByteArray cut = trace.left(trace.indexOf("980   write(2, \"/dev/pts/27: All chunks"));
    QBuffer partial(&cut);
    QVERIFY(partial.open(QIODevice::ReadOnly));
    QVERIFY(!chunk_syscalls::count(partial, 2, 2, "Step 2/4: Uploading firmware", "All chunks uploaded").ok);
}
