#include "about_dialog.h"
#include "version.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>

class TestAboutDialog : public QObject
{
    Q_OBJECT
private slots:
    void frame_titleAndFixedSize();
    void labels_textsInOrderAndCentred();
    void labels_fitTheFixedWidth();
    void close_acceptsFromModalRun();
    void windowClose_rejects();
};

void TestAboutDialog::frame_titleAndFixedSize()
{
    AboutDialog dialog;
    QCOMPARE(dialog.windowTitle(), QStringLiteral("About Setup Zelvo"));
    QCOMPARE(dialog.size(), QSize(350, 200));
    QCOMPARE(dialog.minimumSize(), QSize(350, 200));
    QCOMPARE(dialog.maximumSize(), QSize(350, 200));
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QCOMPARE(dialog.size(), QSize(350, 200));
}

void TestAboutDialog::labels_textsInOrderAndCentred()
{
    AboutDialog dialog;
    auto *layout = qobject_cast<QVBoxLayout *>(dialog.layout());
    QVERIFY(layout);
    QCOMPARE(layout->spacing(), 10);

    const QStringList expected = {
        QStringLiteral("<h2>Setup Zelvo</h2><p>Version 1.0.0</p>"),
        QStringLiteral("Configuration tool for Zelvo devices"),
        QStringLiteral("© 2026 Setup Zelvo authors "
                       "<a href=\"mailto:zelvo@example.org\">zelvo@example.org</a>"),
        QStringLiteral("Licensed under the MIT License"),
    };
    QCOMPARE(QString::fromLatin1(APP_VERSION), QStringLiteral("1.0.0"));
    QCOMPARE(layout->count(), expected.size() + 2);
    for (int i = 0; i < expected.size(); ++i) {
        auto *label = qobject_cast<QLabel *>(layout->itemAt(i)->widget());
        QVERIFY2(label, qPrintable(QStringLiteral("item %1 is not a label").arg(i)));
        QCOMPARE(label->text(), expected.at(i));
        QCOMPARE(label->alignment(), Qt::AlignCenter);
        QCOMPARE(label->textFormat(), Qt::AutoText);
    }
    auto *rights = qobject_cast<QLabel *>(layout->itemAt(2)->widget());
    QVERIFY(rights->openExternalLinks());

    QVERIFY(layout->itemAt(4)->spacerItem());
    QLayoutItem *button_item = layout->itemAt(5);
    auto *close_btn = qobject_cast<QPushButton *>(button_item->widget());
    QVERIFY(close_btn);
    QCOMPARE(close_btn->text(), QStringLiteral("Close"));
    QCOMPARE(button_item->alignment(), Qt::AlignCenter);
}

// The dialog cannot grow, so a line wider than it would be cut off at its edge.
void TestAboutDialog::labels_fitTheFixedWidth()
{
    AboutDialog dialog;
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    const QList<QLabel *> labels = dialog.findChildren<QLabel *>();
    QVERIFY(!labels.isEmpty());
    for (QLabel *label : labels) {
        QVERIFY2(label->sizeHint().width() <= label->width(), qPrintable(label->text()));
        QVERIFY2(label->geometry().right() < dialog.width(), qPrintable(label->text()));
    }
}

void TestAboutDialog::close_acceptsFromModalRun()
{
    AboutDialog dialog;
    auto *close_btn = dialog.findChild<QPushButton *>(QStringLiteral("close_btn"));
    QVERIFY(close_btn);
    bool clicked = false;
    QTimer::singleShot(0, &dialog, [&]() {
        QVERIFY(dialog.isVisible());
        clicked = true;
        close_btn->click();
    });
    QCOMPARE(dialog.exec(), int(QDialog::Accepted));
    QVERIFY(clicked);
    QVERIFY(!dialog.isVisible());
}

void TestAboutDialog::windowClose_rejects()
{
    AboutDialog dialog;
    QTimer::singleShot(0, &dialog, [&]() { dialog.close(); });
    QCOMPARE(dialog.exec(), int(QDialog::Rejected));
}

QTEST_MAIN(TestAboutDialog)
#include "test_about_dialog.moc"
