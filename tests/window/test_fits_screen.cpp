#include <QAbstractButton>
#include <QApplication>
#include <QFont>
#include <QLabel>
#include <QLayout>
#include <QLocale>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabWidget>
#include <QToolBar>
#include <QtTest>

#include <memory>

#include "about_dialog.h"
#include "app_translations.h"
#include "config_tab.h"
#include "devices/station_zelvo.h"
#include "hardware_test_tab.h"
#include "screen_fit.h"
#include "test_progress_dialog.h"
#include "window_rig.h"

// Run on several screens (see CMakeLists.txt): 1280x1024, the same at QT_SCALE_FACTOR=2, and
// 1366x768. Each check holds on every one of them.

namespace {

const QRect DEFAULT_GEOMETRY(100, 100, 900, 700);
const QSize ABOUT_SIZE(350, 200);
const QSize PROGRESS_SIZE(350, 150);
constexpr int LARGE_FONT_PT = 16;

enum class Dialog { About, Progress };

// The part of `widget` that shows inside all its ancestors up to the window, in the window's
// coordinates.
QRect shown_part(const QWidget *widget)
{
    const QWidget *window = widget->window();
    QRect shown(widget->mapTo(window, QPoint(0, 0)), widget->size());
    for (const QWidget *ancestor = widget->parentWidget(); ancestor; ancestor = ancestor->parentWidget()) {
        shown &= QRect(ancestor->mapTo(window, QPoint(0, 0)), ancestor->size());
        if (ancestor == window)
            break;
    }
    return shown;
}

QMargins frame_margins(const QWidget &window)
{
    const QRect inner = window.geometry();
    const QRect outer = window.frameGeometry();
    return {inner.left() - outer.left(), inner.top() - outer.top(), outer.right() - inner.right(),
            outer.bottom() - inner.bottom()};
}

} // namespace

Q_DECLARE_METATYPE(Dialog)

class TestFitsScreen : public QObject
{
    Q_OBJECT

private slots:
    // In the language of the run's locale, as the program starts: the German run checks its longer
    // texts. ZELVO_TEST_TRANSLATED says that the run's locale has a translation.
    void initTestCase()
    {
        QCOMPARE(install_translations(QLocale::system()), qEnvironmentVariableIsSet("ZELVO_TEST_TRANSLATED"));
        default_font = QApplication::font();
    }
    void cleanup() { QApplication::setFont(default_font); }

    void fitFrame_movesThenShrinksJustEnough_data()
    {
        QTest::addColumn<QRect>("frame");
        QTest::addColumn<QRect>("available");
        QTest::addColumn<QRect>("fitted");
        const QRect frame(98, 98, 904, 704);
        QTest::newRow("fits") << frame << QRect(0, 0, 1280, 1024) << frame;
        QTest::newRow("fits exactly") << frame << QRect(98, 98, 904, 704) << frame;
        QTest::newRow("too low: moved up") << frame << QRect(0, 0, 1366, 768) << QRect(98, 64, 904, 704);
        QTest::newRow("too wide: shrunk, kept its top") << frame << QRect(0, 0, 800, 1024) << QRect(0, 98, 800, 704);
        QTest::newRow("larger than the area: the whole area")
            << frame << QRect(0, 0, 640, 512) << QRect(0, 0, 640, 512);
        QTest::newRow("above a top panel: moved below it")
            << QRect(98, 10, 904, 704) << QRect(0, 30, 1280, 994) << QRect(98, 30, 904, 704);
        QTest::newRow("left of the area: moved right")
            << QRect(-50, 98, 904, 704) << QRect(0, 0, 1280, 1024) << QRect(0, 98, 904, 704);
        QTest::newRow("second screen to the right")
            << QRect(1400, 98, 904, 704) << QRect(1280, 0, 1024, 768) << QRect(1400, 64, 904, 704);
    }

    void fitFrame_movesThenShrinksJustEnough()
    {
        QFETCH(QRect, frame);
        QFETCH(QRect, available);
        QFETCH(QRect, fitted);
        QCOMPARE(fit_frame(frame, available), fitted);
    }

    // The default place and size where they fit with the frame, else moved and shrunk just enough.
    void window_frameInsideAvailableArea()
    {
        MainWindow window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const QRect available = window.screen()->availableGeometry();
        const QRect default_frame = DEFAULT_GEOMETRY.marginsAdded(frame_margins(window));

        QVERIFY2(available.contains(window.frameGeometry()), qPrintable(describe(window.frameGeometry(), available)));
        if (available.contains(default_frame))
            QCOMPARE(window.geometry(), DEFAULT_GEOMETRY);
        else
            QCOMPARE(window.frameGeometry(), fit_frame(default_frame, available));
    }

    // The toolbar at the window's 900x700 (or what the screen leaves of it): every item is shown
    // in full in a picture of the window, none pushed into the toolbar's overflow menu.
    void toolbar_everyItemShownAt900x700()
    {
        MainWindow window;
        window.resize(DEFAULT_GEOMETRY.size());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        auto *toolbar = window.findChild<QToolBar *>(QStringLiteral("Device"));
        QVERIFY(toolbar);
        // Qt's own name for the button that opens the overflow.
        const auto *overflow = toolbar->findChild<QWidget *>(QStringLiteral("qt_toolbar_ext_button"));
        QVERIFY(!overflow || !overflow->isVisible());

        const QImage picture = window.grab().toImage();
        const qreal scale = picture.devicePixelRatio();
        QVERIFY(!picture.isNull());
        const QList<QWidget *> items = {toolbar->findChild<QLabel *>(), WindowParts(window).port_combo(),
                                        WindowParts(window).refresh_btn(), WindowParts(window).other_port_btn(),
                                        WindowParts(window).connect_btn()};
        int right_of_previous = -1;
        for (QWidget *item : items) {
            QVERIFY(item);
            const QString name = item->objectName().isEmpty() ? item->metaObject()->className() : item->objectName();
            QVERIFY2(item->isVisible(), qPrintable(name));
            const QRect shown = shown_part(item);
            const QRect whole(item->mapTo(&window, QPoint(0, 0)), item->size());
            QVERIFY2(shown == whole, qPrintable(name + QStringLiteral(" is cut: ") + describe(shown, whole)));
            QVERIFY2(whole.left() > right_of_previous, qPrintable(name + QStringLiteral(" overlaps the item before")));
            right_of_previous = whole.right();
            // Painted: the picture holds more than the background where the item is.
            const QImage part = picture.copy(QRect(whole.topLeft() * scale, whole.size() * scale));
            bool drawn = false;
            for (int y = 0; y < part.height() && !drawn; ++y) {
                for (int x = 0; x < part.width() && !drawn; ++x)
                    drawn = part.pixel(x, y) != part.pixel(0, 0);
            }
            QVERIFY2(drawn, qPrintable(name + QStringLiteral(" is not drawn")));
        }
    }

    void pages_everyButtonScrollsIntoView_data()
    {
        QTest::addColumn<int>("font_pt");
        QTest::addColumn<QSize>("window_size");
        QTest::newRow("default font") << 0 << QSize();
        QTest::newRow("16-point font") << LARGE_FONT_PT << QSize();
        QTest::newRow("640x480 window") << 0 << QSize(640, 480);
        QTest::newRow("16-point font in a 640x480 window") << LARGE_FONT_PT << QSize(640, 480);
    }

    // Connected, so that every page has all its controls, the Hardware Test tab included.
    void pages_everyButtonScrollsIntoView()
    {
        QFETCH(int, font_pt);
        QFETCH(QSize, window_size);
        use_font(font_pt);

        WindowRig rig;
        QVERIFY(rig.start());
        QVERIFY(QTest::qWaitForWindowExposed(&rig.window));
        // No larger than it is: at twice the scale the screen is smaller than 640x480 with a frame.
        if (window_size.isValid())
            rig.window.resize(window_size.boundedTo(rig.window.size()));
        rig.click_connect();
        QVERIFY(rig.looks_connected());
        QVERIFY(rig.window.screen()->availableGeometry().contains(rig.window.frameGeometry()));
        // At the default size and the default font the pages look as they always did.
        const bool as_default = font_pt == 0 && rig.window.size() == DEFAULT_GEOMETRY.size();

        QTabWidget *tabs = rig.tabs();
        QCOMPARE(tabs->count(), 4);
        for (int index = 0; index < tabs->count(); ++index) {
            tabs->setCurrentIndex(index);
            QWidget *page = tabs->widget(index);
            auto *scroll = page->findChild<QScrollArea *>(QStringLiteral("page_scroll"));
            QVERIFY2(scroll, qPrintable(tabs->tabText(index)));
            QApplication::processEvents();
            if (as_default) {
                QVERIFY2(!scroll->verticalScrollBar()->isVisible() && !scroll->horizontalScrollBar()->isVisible(),
                         qPrintable(tabs->tabText(index)));
            }

            const QList<QAbstractButton *> buttons = page->findChildren<QAbstractButton *>();
            QVERIFY2(!buttons.isEmpty(), qPrintable(tabs->tabText(index)));
            // The form's row of five is among them, every one of it shown.
            if (page == rig.config_tab()) {
                for (const char *name : {"save_btn", "reset_btn", "reboot_btn", "backup_btn", "restore_btn"}) {
                    const auto *button = page->findChild<QPushButton *>(QLatin1String(name));
                    QVERIFY2(button && button->isVisibleTo(page), name);
                }
                // At the default size and font, in one row: the two new ones after the three.
                const auto *form = qobject_cast<StationZelvoWidget *>(rig.config_page());
                QVERIFY(form);
                if (as_default) {
                    QCOMPARE(form->restore_btn->y(), form->save_btn->y());
                    QVERIFY(form->reboot_btn->x() < form->backup_btn->x());
                }
            }
            for (QAbstractButton *button : buttons) {
                if (!button->isVisibleTo(page) || qobject_cast<QScrollBar *>(button->parentWidget()))
                    continue;
                scroll->ensureWidgetVisible(button, 0, 0);
                QApplication::processEvents();
                const QString what = tabs->tabText(index) + QStringLiteral(": ") + button->text();
                QVERIFY2(shown_part(button).size() == button->size(), qPrintable(what));
                QVERIFY2(button->height() >= button->minimumSizeHint().height(), qPrintable(what));
            }
        }
        rig.connect_btn()->click();
    }

    void dialogs_keepTheirSizeUnlessContentNeedsMore_data()
    {
        QTest::addColumn<Dialog>("dialog");
        QTest::addColumn<int>("font_pt");
        QTest::addColumn<QString>("test_name");
        // Whether the size must be the nominal one, or must be larger; neither for a row whose
        // content may or may not fit.
        QTest::addColumn<bool>("exact");
        QTest::addColumn<bool>("grows");
        QTest::newRow("About, default font") << Dialog::About << 0 << QString() << true << false;
        QTest::newRow("About, 16-point font") << Dialog::About << LARGE_FONT_PT << QString() << false << true;
        // The name as the window gives it, in the run's language.
        const QString walk = HardwareTestTab::translated(QStringLiteral("Walk Test"));
        QTest::newRow("progress, default font") << Dialog::Progress << 0 << walk << true << false;
        QTest::newRow("progress, 16-point font") << Dialog::Progress << LARGE_FONT_PT << walk << false << false;
        QTest::newRow("progress, a name as long as a translation may make it")
            << Dialog::Progress << 0 << "Prueba de recorrido de todos los relés e inhibiciones" << false << true;
    }

    void dialogs_keepTheirSizeUnlessContentNeedsMore()
    {
        QFETCH(Dialog, dialog);
        QFETCH(int, font_pt);
        QFETCH(QString, test_name);
        QFETCH(bool, exact);
        QFETCH(bool, grows);
        use_font(font_pt);

        std::unique_ptr<QDialog> shown;
        if (dialog == Dialog::About)
            shown = std::make_unique<AboutDialog>();
        else
            shown = std::make_unique<TestProgressDialog>(test_name, 20);
        const QSize nominal = dialog == Dialog::About ? ABOUT_SIZE : PROGRESS_SIZE;
        shown->show();
        QVERIFY(QTest::qWaitForWindowExposed(shown.get()));

        // Not resizable by the user, whatever its size.
        QCOMPARE(shown->minimumSize(), shown->size());
        QCOMPARE(shown->maximumSize(), shown->size());
        if (exact)
            QCOMPARE(shown->size(), nominal);
        QVERIFY(shown->width() >= nominal.width() && shown->height() >= nominal.height());
        if (grows)
            QVERIFY(shown->size() != nominal);

        // No line is clipped: every child shows whole, at no less than it needs.
        const QList<QWidget *> children = shown->findChildren<QWidget *>();
        QVERIFY(!children.isEmpty());
        for (QWidget *child : children) {
            if (!child->isVisible())
                continue;
            const QString what =
                QString::fromLatin1(child->metaObject()->className()) + QLatin1Char(' ') + child->objectName();
            QVERIFY2(shown->rect().contains(child->geometry()), qPrintable(what));
            QVERIFY2(child->width() >= child->minimumSizeHint().width(), qPrintable(what));
            QVERIFY2(child->height() >= child->minimumSizeHint().height(), qPrintable(what));
        }
    }

private:
    // The application's font at `point_size`, or the default one for 0; cleanup() restores it.
    void use_font(int point_size) const
    {
        QFont font = default_font;
        if (point_size > 0)
            font.setPointSize(point_size);
        QApplication::setFont(font);
    }

    static QString describe(const QRect &frame, const QRect &available)
    {
        return QStringLiteral("frame %1,%2 %3x%4 outside %5,%6 %7x%8")
            .arg(frame.x())
            .arg(frame.y())
            .arg(frame.width())
            .arg(frame.height())
            .arg(available.x())
            .arg(available.y())
            .arg(available.width())
            .arg(available.height());
    }

    QFont default_font;
};

QTEST_MAIN(TestFitsScreen)
#include "test_fits_screen.moc"
