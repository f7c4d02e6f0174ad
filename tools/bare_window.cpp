// The smallest program with a window like the application's: the start-up baseline of bench-app.
// Same size as the main window, so both paint and hold a backing store of the same area.
#include <QApplication>
#include <QMainWindow>

namespace {
constexpr int WINDOW_LEFT = 100;
constexpr int WINDOW_TOP = 100;
constexpr int WINDOW_WIDTH = 900;
constexpr int WINDOW_HEIGHT = 700;
} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Bare window"));
    window.setGeometry(WINDOW_LEFT, WINDOW_TOP, WINDOW_WIDTH, WINDOW_HEIGHT);
    window.show();
    return app.exec();
}
