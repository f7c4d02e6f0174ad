#include "hardware_test_tab.h"
#include "test_progress_dialog.h"

#include <QGroupBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>

#include "page_layout.h"

namespace {
const QString GPIO_NOTE = QStringLiteral("GPIO state is saved before and restored after the test.");

QPushButton *button_of(HardwareTestTab &tab, const QString &scenario)
{
    return scenario == QLatin1String("walk") ? tab.walk_btn : tab.step_btn;
}
} // namespace

class TestHardwareTestTab : public QObject
{
    Q_OBJECT
private slots:
    // The tab and its catalogue
    void catalogue_rowsAndButtons_data();
    void catalogue_rowsAndButtons();
    void layout_groupsInOrderWithLogAndStretch();
    void click_logsStartThenRequests_data();
    void click_logsStartThenRequests();
    void log_appendClearAndBoundedHeight();
    void setButtonsEnabled_togglesBoth();

    // The progress dialog
    void dialog_textsAndFrame_data();
    void dialog_textsAndFrame();
    void dialog_ticksOncePerSecond();
    void dialog_counterStopsAtMaximum();
    void dialog_closeDialogAcceptsAndFreezesCounter();
    void dialog_escapeRejectsButTimerRunsUntilStopped();
};

void TestHardwareTestTab::catalogue_rowsAndButtons_data()
{
    QTest::addColumn<QString>("scenario");
    QTest::addColumn<int>("timeout");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("description");

    QTest::newRow("walk") << "walk" << 20 << "Walk Test"
                          << "Sequentially activate all relays (1-72) and inhibits (1-6) with 100ms "
                             "delay, pause 2s, then sequentially deactivate all.";
    QTest::newRow("step") << "step" << 12 << "Step Test"
                          << "Activate each GPIO one at a time (only one active at any moment). "
                             "Sequence: relays 1-72, then inhibits 1-6, with 100ms delay per GPIO.";
}

void TestHardwareTestTab::catalogue_rowsAndButtons()
{
    QFETCH(QString, scenario);
    QFETCH(int, timeout);
    QFETCH(QString, title);
    QFETCH(QString, description);

    QCOMPARE(HardwareTestTab::SCENARIOS, QStringList({QStringLiteral("walk"), QStringLiteral("step")}));
    QCOMPARE(HardwareTestTab::TESTS.size(), 2);
    QVERIFY(HardwareTestTab::TESTS.contains(scenario));
    const TestInfo info = HardwareTestTab::TESTS.value(scenario);
    QCOMPARE(info.timeout, timeout);
    QCOMPARE(info.title, title);
    QCOMPARE(info.description, description);
    QCOMPARE(info.details, GPIO_NOTE);

    HardwareTestTab tab;
    QPushButton *button = button_of(tab, scenario);
    QVERIFY(button);
    QCOMPARE(button->text(), QStringLiteral("Run ") + title);
    QCOMPARE(button->minimumWidth(), 150);
    QCOMPARE(button->objectName(), scenario + QStringLiteral("_btn"));
}

void TestHardwareTestTab::layout_groupsInOrderWithLogAndStretch()
{
    HardwareTestTab tab;
    auto *layout = qobject_cast<QVBoxLayout *>(page_layout(&tab));
    QVERIFY(layout);
    QCOMPARE(layout->count(), 4);

    const QStringList titles = {QStringLiteral("Walk Test"), QStringLiteral("Step Test"), QStringLiteral("Test Log")};
    const QList<QPushButton *> buttons = {tab.walk_btn, tab.step_btn, nullptr};
    for (int i = 0; i < titles.size(); ++i) {
        auto *group = qobject_cast<QGroupBox *>(layout->itemAt(i)->widget());
        QVERIFY2(group, qPrintable(QStringLiteral("item %1 is not a group").arg(i)));
        QCOMPARE(group->title(), titles.at(i));
        if (buttons.at(i)) {
            QVERIFY(group->isAncestorOf(buttons.at(i)));
            const QList<QLabel *> labels = group->findChildren<QLabel *>();
            QCOMPARE(labels.size(), 2);
            for (QLabel *label : labels)
                QVERIFY(label->wordWrap());
            QVERIFY(labels.at(0)->text().startsWith(titles.at(i) == QLatin1String("Walk Test")
                                                        ? QStringLiteral("Sequentially")
                                                        : QStringLiteral("Activate each")));
            QCOMPARE(labels.at(1)->text(), QStringLiteral("<i>%1</i>").arg(GPIO_NOTE));
        } else {
            QVERIFY(group->isAncestorOf(tab.log_text));
        }
    }
    QVERIFY(layout->itemAt(3)->spacerItem());
}

void TestHardwareTestTab::click_logsStartThenRequests_data()
{
    QTest::addColumn<QString>("scenario");
    QTest::addColumn<QString>("start_line");
    QTest::addColumn<int>("timeout");

    QTest::newRow("step button") << "step"
                                 << "Starting Step Test..." << 12;
    QTest::newRow("walk button") << "walk"
                                 << "Starting Walk Test..." << 20;
}

void TestHardwareTestTab::click_logsStartThenRequests()
{
    QFETCH(QString, scenario);
    QFETCH(QString, start_line);
    QFETCH(int, timeout);

    HardwareTestTab tab;
    QSignalSpy requested(&tab, &HardwareTestTab::test_requested);
    QVERIFY(requested.isValid());
    // The window logs the result from inside the emit; the start line must already stand first.
    connect(&tab, &HardwareTestTab::test_requested, &tab, [&tab]() { tab.append_log(QStringLiteral("result")); });

    button_of(tab, scenario)->click();
    QCOMPARE(requested.count(), 1);
    QCOMPARE(requested.first().at(0).toString(), scenario);
    QCOMPARE(requested.first().at(1).toInt(), timeout);
    QCOMPARE(tab.log_text->toPlainText(), start_line + QStringLiteral("\nresult"));
}

void TestHardwareTestTab::log_appendClearAndBoundedHeight()
{
    HardwareTestTab tab;
    QVERIFY(tab.log_text->isReadOnly());
    QCOMPARE(tab.log_text->font().family(), QStringLiteral("Courier"));
    QCOMPARE(tab.log_text->font().pointSize(), 10);
    QCOMPARE(tab.log_text->maximumHeight(), 150);

    tab.resize(600, 1200);
    tab.show();
    QVERIFY(QTest::qWaitForWindowExposed(&tab));
    constexpr int LINES = 60;
    for (int i = 0; i < LINES; ++i)
        tab.append_log(QStringLiteral("line %1").arg(i));
    QCOMPARE(tab.log_text->document()->blockCount(), LINES);
    QCoreApplication::processEvents();
    // A long log scrolls inside the pane; the pane does not grow with it.
    QVERIFY(tab.log_text->height() <= 150);
    QVERIFY(tab.log_text->verticalScrollBar()->maximum() > 0);

    tab.clear_log();
    QVERIFY(tab.log_text->toPlainText().isEmpty());
}

void TestHardwareTestTab::setButtonsEnabled_togglesBoth()
{
    HardwareTestTab tab;
    QVERIFY(tab.walk_btn->isEnabled() && tab.step_btn->isEnabled());
    tab.set_buttons_enabled(false);
    QVERIFY(!tab.walk_btn->isEnabled() && !tab.step_btn->isEnabled());
    tab.set_buttons_enabled(true);
    QVERIFY(tab.walk_btn->isEnabled() && tab.step_btn->isEnabled());
}

void TestHardwareTestTab::dialog_textsAndFrame_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("timeout");
    QTest::addColumn<QString>("bar_text");

    QTest::newRow("walk") << "Walk Test" << 20 << "0 / 20 seconds";
    QTest::newRow("step") << "Step Test" << 12 << "0 / 12 seconds";
}

void TestHardwareTestTab::dialog_textsAndFrame()
{
    QFETCH(QString, name);
    QFETCH(int, timeout);
    QFETCH(QString, bar_text);

    TestProgressDialog dialog(name, timeout);
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Hardware Test"));
    QVERIFY(dialog.isModal());
    QCOMPARE(dialog.size(), QSize(350, 150));
    QCOMPARE(dialog.minimumSize(), dialog.maximumSize());
    QVERIFY(!(dialog.windowFlags() & Qt::WindowCloseButtonHint));

    auto *layout = qobject_cast<QVBoxLayout *>(dialog.layout());
    QVERIFY(layout);
    QCOMPARE(layout->spacing(), 15);
    auto *title = qobject_cast<QLabel *>(layout->itemAt(0)->widget());
    QVERIFY(title);
    QCOMPARE(title->text(), QStringLiteral("<h3>Running %1...</h3>").arg(name));
    QCOMPARE(title->alignment(), Qt::AlignCenter);
    QCOMPARE(layout->itemAt(1)->widget(), dialog.status_label);
    QCOMPARE(dialog.status_label->text(), QStringLiteral("Please wait, testing hardware..."));
    QCOMPARE(dialog.status_label->alignment(), Qt::AlignCenter);
    QCOMPARE(layout->itemAt(2)->widget(), dialog.progress_bar);
    QVERIFY(layout->itemAt(3)->spacerItem());

    QCOMPARE(dialog.timeout_seconds, timeout);
    QCOMPARE(dialog.elapsed, 0);
    QCOMPARE(dialog.progress_bar->minimum(), 0);
    QCOMPARE(dialog.progress_bar->maximum(), timeout);
    QCOMPARE(dialog.progress_bar->value(), 0);
    QVERIFY(dialog.progress_bar->isTextVisible());
    QCOMPARE(dialog.progress_bar->text(), bar_text);

    dialog.set_status(QStringLiteral("Almost there"));
    QCOMPARE(dialog.status_label->text(), QStringLiteral("Almost there"));
}

void TestHardwareTestTab::dialog_ticksOncePerSecond()
{
    TestProgressDialog dialog(QStringLiteral("Walk Test"), 20);
    QVERIFY(dialog.timer);
    QCOMPARE(dialog.timer->parent(), &dialog);
    QVERIFY(dialog.timer->isActive());
    QVERIFY(!dialog.timer->isSingleShot());
    QCOMPARE(dialog.timer->interval(), 1000);

    QTRY_COMPARE_WITH_TIMEOUT(dialog.elapsed, 1, 3000);
    QCOMPARE(dialog.progress_bar->value(), 1);
    QCOMPARE(dialog.progress_bar->text(), QStringLiteral("1 / 20 seconds"));
}

void TestHardwareTestTab::dialog_counterStopsAtMaximum()
{
    TestProgressDialog dialog(QStringLiteral("Step Test"), 2);
    // Faster ticks, so the count passes the maximum without waiting seconds.
    dialog.timer->setInterval(5);
    QTRY_VERIFY_WITH_TIMEOUT(dialog.elapsed >= 4, 3000);
    QCOMPARE(dialog.progress_bar->value(), 2);
    QCOMPARE(dialog.progress_bar->text(), QStringLiteral("2 / 2 seconds"));
}

void TestHardwareTestTab::dialog_closeDialogAcceptsAndFreezesCounter()
{
    TestProgressDialog dialog(QStringLiteral("Walk Test"), 20);
    dialog.timer->setInterval(5);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QTRY_VERIFY_WITH_TIMEOUT(dialog.elapsed >= 1, 3000);

    dialog.close_dialog();
    QVERIFY(!dialog.isVisible());
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QVERIFY(!dialog.timer->isActive());

    const int frozen = dialog.elapsed;
    const int bar = dialog.progress_bar->value();
    QTest::qWait(100);
    QCOMPARE(dialog.elapsed, frozen);
    QCOMPARE(dialog.progress_bar->value(), bar);
}

void TestHardwareTestTab::dialog_escapeRejectsButTimerRunsUntilStopped()
{
    TestProgressDialog dialog(QStringLiteral("Step Test"), 12);
    dialog.timer->setInterval(5);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));

    QTest::keyClick(&dialog, Qt::Key_Escape);
    QVERIFY(!dialog.isVisible());
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
    QVERIFY(dialog.timer->isActive());
    const int at_escape = dialog.elapsed;
    QTRY_VERIFY_WITH_TIMEOUT(dialog.elapsed > at_escape, 3000);

    dialog.stop();
    dialog.stop();
    QVERIFY(!dialog.timer->isActive());
    dialog.close_dialog();
    QVERIFY(!dialog.isVisible());
    QVERIFY(!dialog.timer->isActive());
    const int stopped = dialog.elapsed;
    QTest::qWait(50);
    QCOMPARE(dialog.elapsed, stopped);
}

QTEST_MAIN(TestHardwareTestTab)
#include "test_hardware_test_tab.moc"
