// The start-up baselines of bench-app.
//
//   bare-window                  a QMainWindow with a title and nothing in it
//   bare-window --up-to PART     the same with setup-zelvo's start-up and first screen rebuilt from
//                                standard widgets, every part of the list below up to PART:
//     menu      the menu bar with Help > About, and the font configuration its text needs, loaded
//               on a thread of its own while the window is built and waited for once it is shown,
//               as setup-zelvo's main() does
//     toolbar   the device tool bar
//     status    the status bar with the disconnected text in a word-wrapping label
//     tabs      the tab widget with the same labels and, in a scroll area, the placeholder's large
//               plug sign: the reference, the standard widgets of the whole first screen
//               (--same-widgets says the same)
//     icon      the application's window icon, the same PNG files compiled in as resources
// Each step holds everything of the one before, done the way the application does it, so no step
// can cost less than the one before it; what is left between "icon" and setup-zelvo is the
// application's own work. Same size as the main window, so all of them paint and hold a backing
// store of the same area.
#include <QApplication>
#include <QComboBox>
#include <QDirIterator>
#include <QFileInfo>
#include <QIcon>
#include <QLabel>
#include <QMainWindow>
#include <QMenuBar>
#include <QPushButton>
#include <QScrollArea>
#include <QStatusBar>
#include <QTabWidget>
#include <QToolBar>
#include <QVBoxLayout>

#include <cstdio>
#include <cstring>
#include <optional>
#include <thread>

#ifdef ZELVO_HAVE_FONTCONFIG
#include <fontconfig/fontconfig.h>
#endif

namespace {
constexpr int WINDOW_LEFT = 100;
constexpr int WINDOW_TOP = 100;
constexpr int WINDOW_WIDTH = 900;
constexpr int WINDOW_HEIGHT = 700;
constexpr int ICON_POINT_SIZE = 48;
constexpr int MESSAGE_POINT_SIZE = 16;
constexpr int COMBO_MIN_WIDTH = 150;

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

void add_status_bar(QMainWindow &window)
{
    auto *label = new QLabel(QStringLiteral("Disconnected"), window.statusBar());
    label->setWordWrap(true);
    window.statusBar()->addWidget(label, 1);
}

void add_tabs(QMainWindow &window)
{
    auto *tabs = new QTabWidget(&window);
    window.setCentralWidget(tabs);
    auto *page = new QWidget(tabs);
    auto *page_layout = new QVBoxLayout(page);
    page_layout->setContentsMargins(0, 0, 0, 0);
    auto *scroll = new QScrollArea(page);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    page_layout->addWidget(scroll);
    auto *placeholder = new QWidget(scroll);
    auto *layout = new QVBoxLayout(placeholder);
    layout->addStretch();
    layout->addWidget(label_in_points(QStringLiteral("\U0001F50C"), ICON_POINT_SIZE, placeholder));
    layout->addWidget(label_in_points(QStringLiteral("Please connect a device"), MESSAGE_POINT_SIZE, placeholder));
    layout->addStretch();
    scroll->setWidget(placeholder);
    tabs->addTab(page, QStringLiteral("\u2699\uFE0F Configuration"));
    tabs->addTab(new QWidget(tabs), QStringLiteral("\U0001F4E6 Firmware Update"));
    tabs->addTab(new QWidget(tabs), QStringLiteral("\U0001F41B Debug"));
}

// As the application's app_icon(): every PNG of the resource, each registered for the size its
// name gives, none decoded here.
void add_icon(QMainWindow &window)
{
    QIcon icon;
    QDirIterator it(QStringLiteral(":/app_icon"), {QStringLiteral("*.png")}, QDir::Files);
    while (it.hasNext()) {
        const QFileInfo file(it.next());
        const int size = file.baseName().toInt();
        icon.addFile(file.filePath(), QSize(size, size));
    }
    window.setWindowIcon(icon);
}

// The font configuration loads on a thread while the application and the window are built, and
// is waited for once the window is shown. Loaded on the GUI thread instead, by the first text
// drawn, it would make the ladder pay in series what the application overlaps.
class FontPrefetch
{
public:
    void start()
    {
#ifdef ZELVO_HAVE_FONTCONFIG
        loading.emplace([] { FcInit(); });
#endif
    }
    void wait()
    {
        if (loading)
            loading->join();
        loading.reset();
    }
    ~FontPrefetch()
    {
        wait();
    }

private:
    std::optional<std::thread> loading;
};

struct Part
{
    const char *name;
    void (*add)(QMainWindow &);
};

// In the order they are added; --up-to names the last one built.
constexpr Part PARTS[] = {
    {"menu", add_menu}, {"toolbar", add_toolbar}, {"status", add_status_bar}, {"tabs", add_tabs}, {"icon", add_icon}};
constexpr int PART_COUNT = int(sizeof PARTS / sizeof PARTS[0]);
} // namespace

int main(int argc, char **argv)
{
    const char *up_to = nullptr;
    if (argc == 2 && std::strcmp(argv[1], "--same-widgets") == 0)
        up_to = "tabs";
    else if (argc == 3 && std::strcmp(argv[1], "--up-to") == 0)
        up_to = argv[2];
    else if (argc != 1) {
        std::fprintf(stderr, "usage: bare-window [--up-to menu|toolbar|status|tabs|icon | --same-widgets]\n");
        return 2;
    }
    // Parts 0 .. last are built; none for the bare window.
    int last = -1;
    if (up_to) {
        while (++last < PART_COUNT && std::strcmp(PARTS[last].name, up_to) != 0) {}
        if (last == PART_COUNT) {
            std::fprintf(stderr, "bare-window: no part %s\n", up_to);
            return 2;
        }
    }
    FontPrefetch fonts;
    // The bare window draws no text and never loads the font configuration; every step from the menu
    // bar on draws some, so it comes with the first text. As a step of its own, with nothing drawn,
    // it timed only the spare thread's effect on this machine (0 to 3 ms faster than none).
    if (last >= 0)
        fonts.start();
    QApplication app(argc, argv);
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Bare window"));
    window.setGeometry(WINDOW_LEFT, WINDOW_TOP, WINDOW_WIDTH, WINDOW_HEIGHT);
    for (int i = 0; i <= last; ++i)
        PARTS[i].add(window);
    window.show();
    fonts.wait();
    return app.exec();
}
