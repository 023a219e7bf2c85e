#include "i18n_qt.h"

#include "i18n.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

namespace cvn::i18n
{
QStringList qt_translation_folders()
{
    return {QCoreApplication::applicationDirPath() + QStringLiteral("/translations"),
            QLibraryInfo::path(QLibraryInfo::TranslationsPath)};
}

bool install_qt_translations(QCoreApplication& app)
{
    const QString lang = QString::fromStdString(current_lang());
    if (lang == QLatin1String("en"))
        return true;
    auto* translator = new QTranslator(&app);
    for (const QString& folder : qt_translation_folders())
    {
        for (const QString& name : {QStringLiteral("qtbase_") + lang, QStringLiteral("qt_") + lang})
        {
            if (translator->load(name, folder))
            {
                QCoreApplication::installTranslator(translator);
                return true;
            }
        }
    }
    delete translator;
    return false;
}
} // namespace cvn::i18n
