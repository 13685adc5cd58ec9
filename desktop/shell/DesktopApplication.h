#pragma once

#include <QApplication>

#include <memory>

namespace tandrel::ios {

// The process's Qt application object, for the app and for tests alike: a QApplication, since
// the pickers are Qt's file dialogs and those are widgets, with Qt's own texts in Turkish
// (installTurkishQtTexts). Main thread, once per process; `argc` and `argv` outlive it.
std::unique_ptr<QApplication> makeDesktopApplication(int& argc, char** argv);

} // namespace tandrel::ios
