#pragma once

class QFileDialog;
class QQuickWindow;

namespace tandrel::ios {

// A file dialog as the app shows it: Qt's own dialog rather than the desktop's native one, which
// would speak the desktop's language instead of the app's Turkish, listing sizes and dates in the
// app's Turkish forms, and modal over the app's windows. The caller owns it; it needs a
// QApplication.
QFileDialog* newAppFileDialog();

// Closing the app's window closes the app's dialogs still open over it, each as if cancelled: a
// dialog is a window of its own, and one left open would keep the app from leaving with its
// last window.
void closeDialogsWith(QQuickWindow& window);

} // namespace tandrel::ios
