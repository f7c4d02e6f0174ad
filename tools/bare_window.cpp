// The start-up baselines of bench-app.
//
//   bare-window                  a QMainWindow with a title and nothing in it
//   bare-window --up-to PART     the same with the application's first screen built directly from
//                                standard widgets, every part of the list below up to PART:
//     menu      the menu bar with Help > About
//     toolbar   the device tool bar
//     tabs      the tab widget with the same labels and the placeholder's large plug sign: the
//               reference, the standard widgets of the whole first screen (--same-widgets says the same)
//     icon      the application's window icon, the same PNG files
// What is left between "tabs" and setup-zelvo is the application's own work; each part's cost is
// what it adds to the one before.
// Same size as the main window, so all of them paint and hold a backing store of the same area.
#include <QApplication>
#include <QComboBox>
#include <QIcon>
#include <QLabel>
#include <QMainWindow>
#include <QMenuBar>
#include <QPushButton>
#include <QTabWidget>
#include <QToolBar>
#include <QVBoxLayout>

#include <cstdio>
#include <cstring>

namespace {
constexpr int WINDOW_LEFT = 100;
constexpr int WINDOW_TOP = 100;
constexpr int WINDOW_WIDTH = 900;
constexpr int WINDOW_HEIGHT = 700;
constexpr int ICON_POINT_SIZE = 48;
constexpr int MESSAGE_POINT_SIZE = 16;
constexpr int COMBO_MIN_WIDTH = 150;
// The sizes of the application's icon files, as its resources list them.
constexpr int ICON_THEME_SIZES[] = {16, 32, 48, 64, 128};
constexpr int ICON_LARGE_SIZE = 256;

QLabel *label_in_points(const QString &text, int points, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setAlignment(Qt::AlignCenter);
    QFont font = label->font();
    font.setPointSize(points);
    label->setFont(font);
    return label;
}

void add_menu(QMainWindow &window)
{
    window.menuBar()->addMenu(QStringLiteral("Help"))->addAction(QStringLiteral("About"));
}

void add_toolbar(QMainWindow &window)
{
    auto *toolbar = new QToolBar(QStringLiteral("Device"), &window);
    toolbar->setMovable(false);
    window.addToolBar(Qt::TopToolBarArea, toolbar);
    toolbar->addWidget(new QLabel(QStringLiteral("Device:"), toolbar));
    toolbar->addSeparator();
    auto *ports = new QComboBox(toolbar);
    ports->setMinimumWidth(COMBO_MIN_WIDTH);
    ports->addItem(QStringLiteral("ttyS0"));
    toolbar->addWidget(ports);
    toolbar->addWidget(new QPushButton(QStringLiteral("\U0001F504"), toolbar));
    toolbar->addSeparator();
    toolbar->addWidget(new QPushButton(QStringLiteral("Connect"), toolbar));
}

void add_tabs(QMainWindow &window)
{
    auto *tabs = new QTabWidget(&window);
    window.setCentralWidget(tabs);
    auto *placeholder = new QWidget(tabs);
    auto *layout = new QVBoxLayout(placeholder);
    layout->addStretch();
    layout->addWidget(label_in_points(QStringLiteral("\U0001F50C"), ICON_POINT_SIZE, placeholder));
    layout->addWidget(label_in_points(QStringLiteral("Please connect a device"), MESSAGE_POINT_SIZE, placeholder));
    layout->addStretch();
    tabs->addTab(placeholder, QStringLiteral("\u2699\uFE0F Configuration"));
    tabs->addTab(new QWidget(tabs), QStringLiteral("\U0001F4E6 Firmware Update"));
    tabs->addTab(new QWidget(tabs), QStringLiteral("\U0001F41B Debug"));
}

void add_icon(QMainWindow &window)
{
    const QString dir = QStringLiteral(ZELVO_ICON_DIR);
    QIcon icon;
    icon.addFile(dir + QStringLiteral("/app_icon.png"), QSize(ICON_LARGE_SIZE, ICON_LARGE_SIZE));
    for (const int size : ICON_THEME_SIZES)
        icon.addFile(QStringLiteral("%1/hicolor/%2x%2/setup-zelvo.png").arg(dir).arg(size), QSize(size, size));
    window.setWindowIcon(icon);
}

struct Part
{
    const char *name;
    void (*add)(QMainWindow &);
};

// In the order they are added; --up-to names the last one built.
constexpr Part PARTS[] = {{"menu", add_menu}, {"toolbar", add_toolbar}, {"tabs", add_tabs}, {"icon", add_icon}};
} // namespace

int main(int argc, char **argv)
{
    const char *up_to = nullptr;
    if (argc == 2 && std::strcmp(argv[1], "--same-widgets") == 0)
        up_to = "tabs";
    else if (argc == 3 && std::strcmp(argv[1], "--up-to") == 0)
        up_to = argv[2];
    else if (argc != 1) {
        std::fprintf(stderr, "usage: bare-window [--up-to menu|toolbar|tabs|icon | --same-widgets]\n");
        return 2;
    }
    QApplication app(argc, argv);
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Bare window"));
    window.setGeometry(WINDOW_LEFT, WINDOW_TOP, WINDOW_WIDTH, WINDOW_HEIGHT);
    if (up_to) {
        bool found = false;
        for (const Part &part : PARTS) {
            if (found)
                break;
            part.add(window);
            found = std::strcmp(part.name, up_to) == 0;
        }
        if (!found) {
            std::fprintf(stderr, "bare-window: no part %s\n", up_to);
            return 2;
        }
    }
    window.show();
    return app.exec();
}
