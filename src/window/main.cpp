#include <QApplication>
#include <QLocale>
#include <QStringList>

#include <thread>

#ifdef ZELVO_HAVE_FONTCONFIG
#include <fontconfig/fontconfig.h>
#endif

#include "app_command_line.h"
#include "app_identity.h"
#include "app_translations.h"
#include "main_window.h"
#include "serial_manager.h"
#include "version.h"

int main(int argc, char *argv[])
{
    AppCommandLine command_line(argc, argv, QStringLiteral("Setup Zelvo - STM32 Configuration Tool"));
    if (const std::optional<int> status = command_line.parse())
        return *status;
    command_line.start_console();

    // Two slow first steps of start-up run on their own threads while the application and the
    // window are built: the port scan that fills the port list, and loading the font configuration,
    // which the first text drawn would otherwise wait for (fontconfig's loading is thread-safe, and
    // Qt's own call then finds it done).
    SerialManager::prefetch_available_ports();
#ifdef ZELVO_HAVE_FONTCONFIG
    std::thread font_configuration([] { FcInit(); });
#endif
    QApplication app(argc, argv);
    QApplication::setApplicationVersion(QString::fromLatin1(APP_VERSION));
    set_app_desktop_file_name();
    // The window speaks the user's language; the console lines above and below stay English.
    install_translations(QLocale::system());

    MainWindow window;
    window.show();
#ifdef ZELVO_HAVE_FONTCONFIG
    font_configuration.join();
#endif
    return app.exec();
}
