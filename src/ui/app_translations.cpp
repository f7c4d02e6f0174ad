#include "app_translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QPointer>
#include <QTranslator>

#include <vector>

namespace {

// The program's catalogues in the resources, as the build puts them there: :/i18n/setup-zelvo_de.qm.
const QString APP_CATALOGUE = QStringLiteral("setup-zelvo");
const QString APP_CATALOGUE_DIR = QStringLiteral(":/i18n");
const QString CATALOGUE_PREFIX = QStringLiteral("_");
// Qt's catalogues whose texts the window shows: qtbase for the standard buttons and dialogs,
// qtserialport for the reasons a port would not open.
const char *const QT_CATALOGUES[] = {"qtbase", "qtserialport"};

// What the last call installed; the application owns the translators, so they go with it.
std::vector<QPointer<QTranslator>> &installed()
{
    static std::vector<QPointer<QTranslator>> translators;
    return translators;
}

void install(QTranslator *translator)
{
    QCoreApplication::installTranslator(translator);
    installed().emplace_back(translator);
}

} // namespace

bool install_translations(const QLocale &locale)
{
    for (const QPointer<QTranslator> &translator : installed()) {
        if (translator) {
            QCoreApplication::removeTranslator(translator);
            delete translator.data();
        }
    }
    installed().clear();

    auto *own = new QTranslator(QCoreApplication::instance());
    // Tries the locale's languages in the user's order of preference (de_AT, then de).
    if (!own->load(locale, APP_CATALOGUE, CATALOGUE_PREFIX, APP_CATALOGUE_DIR)) {
        delete own;
        return false;
    }
    install(own);

    // In the language the program's catalogue turned out to be, not in the first the user listed.
    const QLocale language(own->language());
    const QString qt_dir = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    for (const char *catalogue : QT_CATALOGUES) {
        auto *qt = new QTranslator(QCoreApplication::instance());
        if (qt->load(language, QString::fromLatin1(catalogue), CATALOGUE_PREFIX, qt_dir))
            install(qt);
        else
            delete qt;
    }
    return true;
}
