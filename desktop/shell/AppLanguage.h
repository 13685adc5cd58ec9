#pragma once

class QCoreApplication;

namespace tandrel::ios {

// Everything a user sees is Turkish, whatever LANG says. Installs Qt's own Turkish texts (the
// labels, buttons and menus of its file dialogs, and Qt Quick's) and makes Turkish the default
// locale for what Qt formats itself (dates and sizes in those dialogs). Call on the main thread once the
// application object exists; a second call changes nothing. False when Debian's catalogue
// (qt6-translations-l10n) is missing, and Qt's texts stay English.
bool installTurkishQtTexts(QCoreApplication& application);

} // namespace tandrel::ios
