#include "widgets/progress_button.h"

#include <QImage>
#include <QPainter>
#include <QStyle>
#include <QStyleFactory>
#include <QTest>

#include <memory>

namespace {
const QString BASE = QStringLiteral("⚡ Upload Firmware");
constexpr int BUTTON_HEIGHT = 30;
// A row near the top edge, above the text, where only the fill can differ.
constexpr int PROBE_ROW = 2;

QImage render(ProgressButton &button)
{
    QImage image(button.size(), QImage::Format_ARGB32);
    image.fill(Qt::white);
    button.render(&image);
    return image;
}

// Columns of the probe row that differ from the unfilled render; -1 when they are not one
// block starting at the left edge.
int fill_width(const QImage &unfilled, const QImage &filled)
{
    int width = 0;
    while (width < filled.width() && filled.pixel(width, PROBE_ROW) != unfilled.pixel(width, PROBE_ROW))
        ++width;
    for (int x = width; x < filled.width(); ++x)
        if (filled.pixel(x, PROBE_ROW) != unfilled.pixel(x, PROBE_ROW))
            return -1;
    return width;
}
} // namespace

class TestProgressButton : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void text_showsClampedPercentage_data();
    void text_showsClampedPercentage();
    void reset_restoresBaseText();
    void paint_fillWidthFollowsProgress_data();
    void paint_fillWidthFollowsProgress();
    void paint_resetRemovesFill();

private:
    std::unique_ptr<QStyle> fusion;
    void prepare(ProgressButton &button, int width);
};

void TestProgressButton::initTestCase()
{
    // Fusion, the style the window gets where the desktop names none, draws an opaque face: the
    // fill must still show on it.
    fusion.reset(QStyleFactory::create(QStringLiteral("Fusion")));
    QVERIFY(fusion);
}

void TestProgressButton::prepare(ProgressButton &button, int width)
{
    button.setStyle(fusion.get());
    button.setFixedSize(width, BUTTON_HEIGHT);
}

void TestProgressButton::text_showsClampedPercentage_data()
{
    QTest::addColumn<int>("value");
    QTest::addColumn<int>("progress");

    QTest::newRow("zero still shows the percentage") << 0 << 0;
    QTest::newRow("inside the range") << 42 << 42;
    QTest::newRow("full") << 100 << 100;
    QTest::newRow("negative behaves like zero") << -5 << 0;
    QTest::newRow("above 100 behaves like 100") << 250 << 100;
}

void TestProgressButton::text_showsClampedPercentage()
{
    QFETCH(int, value);
    QFETCH(int, progress);

    ProgressButton button(BASE);
    QCOMPARE(button.text(), BASE);
    QCOMPARE(button.progress(), 0);

    button.set_progress(value);
    QCOMPARE(button.progress(), progress);
    QCOMPARE(button.text(), QStringLiteral("%1 (%2%)").arg(BASE).arg(progress));

    // A second report replaces the percentage rather than adding another one.
    button.set_progress(value);
    QCOMPARE(button.text(), QStringLiteral("%1 (%2%)").arg(BASE).arg(progress));
}

void TestProgressButton::reset_restoresBaseText()
{
    ProgressButton button(BASE);
    button.set_progress(77);
    button.reset_progress();
    QCOMPARE(button.text(), BASE);
    QCOMPARE(button.progress(), 0);
    button.set_progress(5);
    QCOMPARE(button.text(), BASE + QStringLiteral(" (5%)"));
}

void TestProgressButton::paint_fillWidthFollowsProgress_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("value");
    QTest::addColumn<int>("expected");

    QTest::newRow("200 px at 33 percent fills 66 px") << 200 << 33 << 66;
    QTest::newRow("150 px at 1 percent fills 1 px") << 150 << 1 << 1;
    QTest::newRow("99 px at 1 percent fills nothing") << 99 << 1 << 0;
    QTest::newRow("199 px at 50 percent truncates to 99 px") << 199 << 50 << 99;
    QTest::newRow("negative paints no fill") << 200 << -5 << 0;
    QTest::newRow("above 100 fills the whole width") << 137 << 250 << 137;
}

void TestProgressButton::paint_fillWidthFollowsProgress()
{
    QFETCH(int, width);
    QFETCH(int, value);
    QFETCH(int, expected);

    ProgressButton button(BASE);
    prepare(button, width);
    button.set_progress(0);
    const QImage unfilled = render(button);

    button.set_progress(value);
    const QImage filled = render(button);

    QCOMPARE(fill_width(unfilled, filled), expected);
    if (expected > 0) {
        // Translucent teal over the face: green and blue rise above red.
        const QColor c = QColor::fromRgb(filled.pixel(0, PROBE_ROW));
        QVERIFY2(c.green() > c.red() && c.blue() > c.red(), qPrintable(c.name()));
    }
}

void TestProgressButton::paint_resetRemovesFill()
{
    ProgressButton button(BASE);
    prepare(button, 200);
    const QImage bare = render(button);

    button.set_progress(60);
    QCOMPARE(fill_width(bare, render(button)), 120);

    button.reset_progress();
    QCOMPARE(fill_width(bare, render(button)), 0);
    // Back to the base text, the whole face matches the untouched button.
    QCOMPARE(render(button), bare);
}

QTEST_MAIN(TestProgressButton)
#include "test_progress_button.moc"
