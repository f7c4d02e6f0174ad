/*
 * Checks a straight-line fit and the 95 % margin of its slope against values worked out by hand or
 * taken from t tables. It covers a single fit, inputs too poor to fit, the t factor itself, and
 * the margin drawn from the spread of slopes over several runs. All of it is plain arithmetic on
 * values built in the tests.
 */
#include "line_fit.h"

#include <QTest>

#include <cmath>

using line_fit::Point;

// Lets a vector of points be a column of the data table, which stores its values by meta type.
Q_DECLARE_METATYPE(std::vector<Point>)

class TestLineFit : public QObject
{
    Q_OBJECT
private slots:
    void fit_givesLineAndSlopeInterval_data();
    void fit_givesLineAndSlopeInterval();
    void degenerate_pointsGiveNoSlopeOrNoInterval();
    void t95_matchesTables_data();
    void t95_matchesTables();
    void betweenRuns_intervalFromSpreadOfSlopes();
};

// For the scattered row the means are x = 3 and y = 4 and Sxy is 6, so the slope is 6 / 10 = 0.6,
// the intercept 4 - 0.6 * 3 = 2.2 and the margin about 0.9.
void TestLineFit::fit_givesLineAndSlopeInterval_data()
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
    // x runs from 1,000,000 to 1,099,900 while y only rises from 280 to 299.98.
    for (int i = 0; i < 1000; ++i)
        far.push_back({1e6 + 100.0 * i, 80 + 0.0002 * (1e6 + 100.0 * i)});
    QTest::newRow("large x, small slope") << far << 80.0 << 0.0002 << 0.0;
}

void TestLineFit::fit_givesLineAndSlopeInterval()
{
    QFETCH(std::vector<Point>, points);
    QFETCH(double, intercept);
    QFETCH(double, slope);
    QFETCH(double, margin);

    const line_fit::Fit fit = line_fit::fit(points);
    QCOMPARE(fit.points, int(points.size()));
    QVERIFY2(std::abs(fit.slope - slope) < 1e-6 * std::max(1.0, std::abs(slope)) + 1e-9,
             qPrintable(QString::number(fit.slope, 'g', 10)));
    // With x near a million this also guards the slope: an error of 1e-8 there would move the
    // intercept by about 0.01.
    QVERIFY2(std::abs(fit.intercept - intercept) < 1e-3, qPrintable(QString::number(fit.intercept, 'g', 10)));
    // The tolerance is relative, with a floor of about 1e-9 for the rows that expect a zero
    // margin.
    QVERIFY2(std::abs(fit.slope_margin - margin) < 1e-3 * std::max(margin, 1e-6) + 1e-12,
             qPrintable(QString::number(fit.slope_margin, 'g', 10)));
}

void TestLineFit::degenerate_pointsGiveNoSlopeOrNoInterval()
{
    QCOMPARE(line_fit::fit({}).points, 0);
    // Equal x values leave the slope undefined. points = 0 reports that there is no fit, although
    // three points were given.
    QCOMPARE(line_fit::fit({{2, 1}, {2, 5}, {2, 3}}).points, 0);

    // Two points fix a line but say nothing about the noise around it.
    const line_fit::Fit two = line_fit::fit({{0, 1}, {1, 3}});
    QCOMPARE(two.points, 2);
    QCOMPARE(two.slope, 2.0);
    // Two points leave no degrees of freedom, so the margin is infinite, not zero.
    QVERIFY(std::isinf(two.slope_margin));
}

void TestLineFit::t95_matchesTables_data()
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

void TestLineFit::t95_matchesTables()
{
    QFETCH(int, df);
    QFETCH(double, t);
    QVERIFY2(std::abs(line_fit::t95(df) - t) < 0.002, qPrintable(QString::number(line_fit::t95(df))));
}

void TestLineFit::betweenRuns_intervalFromSpreadOfSlopes()
{
    // Only the slopes are filled in, since the margin between runs has to come from them alone.
    std::vector<line_fit::Fit> runs(3);
    runs[0].slope = 1;
    runs[1].slope = 2;
    runs[2].slope = 3;
    // Standard deviation 1 over three runs: 4.303 / sqrt(3).
    QVERIFY(std::abs(line_fit::slope_margin_between(runs) - 4.303 / std::sqrt(3.0)) < 1e-3);

    // One run has no spread to measure, so its margin is infinite.
    runs.resize(1);
    QVERIFY(std::isinf(line_fit::slope_margin_between(runs)));
}

// No application object is created, as nothing here needs events or widgets.
QTEST_APPLESS_MAIN(TestLineFit)
#include "test_line_fit.moc"
