/*
 * Loads two Qt translation catalogues as children of the application and sets the default locale.
 * The shared object name on the translators is how a later call finds that the work is done.
 */
#include "desktop/shell/AppLanguage.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include <string_view>

namespace tandrel::ios {

namespace {

constexpr auto kTranslatorName = "tandrelQtTurkish";

} // namespace

bool installTurkishQtTexts(QCoreApplication& application) {
    if (application.findChild<QTranslator*>(QLatin1String(kTranslatorName), Qt::FindDirectChildrenOnly) != nullptr) {
        return true;
    }
    const QLocale turkish(QLocale::Turkish, QLocale::Turkey);
    QLocale::setDefault(turkish);
    bool base = false;
    for (const char* catalogue : {"qtbase", "qtdeclarative"}) {
        auto* translator = new QTranslator(&application);
        translator->setObjectName(QLatin1String(kTranslatorName));
        if (!translator->load(turkish, QLatin1String(catalogue), QStringLiteral("_"),
                              QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
            // A translator that failed to load must not stay as a named child, or the next call
            // would take it for an installed one.
            delete translator;
            continue;
        }
        QCoreApplication::installTranslator(translator);
        // Only qtbase decides the result; a missing qtdeclarative alone still gives true.
        base = base || std::string_view(catalogue) == "qtbase";
    }
    return base;
}

} // namespace tandrel::ios
