#include "app/interface_language.h"

#include <QCoreApplication>
#include <QLibraryInfo>

namespace sorvane {

bool wantsEnglish(const QLocale& locale) {
    return locale.language() == QLocale::English;
}

InterfaceLanguage::InterfaceLanguage(const QLocale& locale) {
    if (!wantsEnglish(locale)) {
        return;  // the source texts are the Chinese ones
    }
    // Built into the executable (app/CMakeLists.txt), so a copy in any folder has it.
    toolInstalled_ = tool_.load(QStringLiteral(":/i18n/sorvane_en.qm")) &&
                     QCoreApplication::installTranslator(&tool_);
    // Qt's dialog buttons; without the file (qt6-translations-l10n) they stay Qt's defaults.
    qtInstalled_ = qt_.load(locale, QStringLiteral("qtbase"), QStringLiteral("_"),
                            QLibraryInfo::path(QLibraryInfo::TranslationsPath)) &&
                   QCoreApplication::installTranslator(&qt_);
}

InterfaceLanguage::~InterfaceLanguage() {
    if (qtInstalled_) {
        QCoreApplication::removeTranslator(&qt_);
    }
    if (toolInstalled_) {
        QCoreApplication::removeTranslator(&tool_);
    }
}

}  // namespace sorvane
