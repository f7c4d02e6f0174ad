// The start-up baselines of bench-app.
//
//   bare-window                  a QMainWindow with a title and nothing in it
//   bare-window --same-widgets   the standard widgets of the application's first screen, built
//                                directly: menu, tool bar, tab widget with the same labels, the
//                                placeholder's large plug sign. What is left between this and
//                                setup-zelvo is the application's own work.
// Same size as the main window, so all of them paint and hold a backing store of the same area.
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QMainWindow>
#include <QMenuBar>
#include <QPushButton>
#include <QTabWidget>
#include <QToolBar>
#include <QVBoxLayout>

#include <cstring>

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

void add_same_widgets(QMainWindow &window)
{
    window.menuBar()->addMenu(QStringLiteral("Help"))->addAction(QStringLiteral("About"));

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
} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Bare window"));
    window.setGeometry(WINDOW_LEFT, WINDOW_TOP, WINDOW_WIDTH, WINDOW_HEIGHT);
    if (argc > 1 && std::strcmp(argv[1], "--same-widgets") == 0)
        add_same_widgets(window);
    window.show();
    return app.exec();
}
