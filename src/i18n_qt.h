#pragma once

#include <QStringList>

class QCoreApplication;

// Qt's own texts (standard dialog buttons, the argument parser's errors) in the program's language, for both
// front ends.
namespace cvn::i18n
{
// Where Qt's catalogs are looked for, in order: the "translations" folder beside the executable (where
// windeployqt puts the combined catalog of a deployed program), then Qt's own translations folder.
QStringList qt_translation_folders();

// For English nothing is needed and this returns true. Otherwise it installs a translator owned by the
// application, loaded from the first folder that holds "qtbase_{lang}" (a development system's per-module
// catalog) or "qt_{lang}" (a deployed program's combined one); false when none does, and Qt's texts stay
// English. GUI or main thread, after the application object exists.
bool install_qt_translations(QCoreApplication& app);
} // namespace cvn::i18n
