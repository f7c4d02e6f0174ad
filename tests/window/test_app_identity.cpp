#include <QFileInfo>
#include <QGuiApplication>
#include <QIcon>
#include <QImage>
#include <QMessageBox>
#include <QtTest>

#include <algorithm>

#include "app_identity.h"
#include "main_window.h"

// The icon and the desktop file name by which title bars, task bars and docks show the window and
// group it with its menu entry.
class TestAppIdentity : public QObject
{
    Q_OBJECT

private:
    static QList<int> icon_sizes(const QIcon &icon)
    {
        QList<int> sizes;
        for (const QSize &size : icon.availableSizes()) {
            if (size.width() != size.height())
                return {};
            sizes.append(size.width());
        }
        std::sort(sizes.begin(), sizes.end());
        return sizes;
    }

    static const QList<int> &rendered_sizes()
    {
        static const QList<int> sizes = {16, 32, 48, 64, 128, 256};
        return sizes;
    }

private slots:
    // The window's own icon, not the application's, which every window would fall back to.
    void windowIcon_isTheThemeRendering_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<QString>("theme_file");
        const QString icons = QStringLiteral(ZELVO_SOURCE_DIR "/resources/icons/");
        for (int size : rendered_sizes()) {
            const QString file = size == 256 ? icons + QStringLiteral("app_icon.png")
                                             : icons + QStringLiteral("hicolor/%1x%1/setup-zelvo.png").arg(size);
            QTest::addRow("%dx%d", size, size) << size << file;
        }
    }

    void windowIcon_isTheThemeRendering()
    {
        QFETCH(int, size);
        QFETCH(QString, theme_file);
        QVERIFY(QGuiApplication::windowIcon().isNull());
        MainWindow window;
        const QIcon icon = window.windowIcon();
        QVERIFY(icon.availableSizes().contains(QSize(size, size)));

        // Pixel for pixel what the desktop theme installs, decoded from the compiled-in PNG.
        const QImage theme = QImage(theme_file).convertToFormat(QImage::Format_ARGB32_Premultiplied);
        QVERIFY2(!theme.isNull(), qPrintable(theme_file));
        const QImage shown =
            icon.pixmap(QSize(size, size)).toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
        QCOMPARE(shown.size(), QSize(size, size));
        QVERIFY(shown == theme);
    }

    void windowIcon_hasEveryRenderedSizeOnly_andItsDialogsShowIt()
    {
        MainWindow window;
        QCOMPARE(icon_sizes(window.windowIcon()), rendered_sizes());
        // Message boxes and dialogs set no icon of their own and show their parent window's.
        QMessageBox box(&window);
        QCOMPARE(box.windowIcon().cacheKey(), window.windowIcon().cacheKey());
    }

    void desktopFileName_namesTheInstalledDesktopEntry()
    {
        set_app_desktop_file_name();
        const QString name = QGuiApplication::desktopFileName();
        QCOMPARE(name, QStringLiteral("setup-zelvo"));
        // The base name of the menu entry that the package installs.
        QVERIFY2(QFileInfo::exists(QStringLiteral(ZELVO_SOURCE_DIR "/resources/") + name + QStringLiteral(".desktop")),
                 qPrintable(name));
    }
};

QTEST_MAIN(TestAppIdentity)
#include "test_app_identity.moc"
