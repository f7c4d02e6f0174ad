#include "app_identity.h"

#include <QDirIterator>
#include <QGuiApplication>

namespace {

// Where the icon's PNG renderings sit in the compiled-in resources (src/ui/CMakeLists.txt).
const QString ICON_RESOURCE_DIR = QStringLiteral(":/app_icon");

} // namespace

QIcon app_icon()
{
    // PNG only: Qt decodes it itself, whereas an SVG would need the image plugin installed.
    QIcon icon;
    QDirIterator it(ICON_RESOURCE_DIR, {QStringLiteral("*.png")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        icon.addFile(it.next());
    return icon;
}

void apply_app_identity()
{
    QGuiApplication::setWindowIcon(app_icon());
    QGuiApplication::setDesktopFileName(QString::fromLatin1(DESKTOP_FILE_NAME));
}
