#pragma once

class QFileDialog;

namespace tandrel::ios {

// A file dialog as the app shows it: Qt's own dialog rather than the desktop's native one, which
// would speak the desktop's language instead of the app's Turkish, listing sizes and dates in the
// app's Turkish forms, and modal over the app's windows. The caller owns it; it needs a
// QApplication.
QFileDialog* newAppFileDialog();

} // namespace tandrel::ios
