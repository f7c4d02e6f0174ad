#include "app_identity.h"

#include <QDirIterator>
#include <QFileInfo>
#include <QGuiApplication>

namespace {

// The icon's PNG renderings in the compiled-in resources, named for their size (src/window/CMakeLists.txt).
const QString ICON_RESOURCE_DIR = QStringLiteral(":/app_icon");

} // namespace

QIcon app_icon()
{
    // PNG only: Qt decodes it itself, whereas an SVG would need the image plugin installed. Given
    // its size, QIcon decodes a file only when that size is first drawn, not at start-up.
    QIcon icon;
    QDirIterator it(ICON_RESOURCE_DIR, {QStringLiteral("*.png")}, QDir::Files);
    while (it.hasNext()) {
        const QFileInfo file(it.next());
        const int size = file.baseName().toInt(); // the files are named for their size: "16.png"
        icon.addFile(file.filePath(), QSize(size, size));
    }
    return icon;
}

void set_app_desktop_file_name()
{
    QGuiApplication::setDesktopFileName(QString::fromLatin1(DESKTOP_FILE_NAME));
}
