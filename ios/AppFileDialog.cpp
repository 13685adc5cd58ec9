/*
 * Makes an application-modal Qt file dialog, not the native one; it has no parent, so the caller
 * must delete it.
 */
#include "ios/AppFileDialog.h"

#include <QFileDialog>

namespace tandrel::ios {

QFileDialog* newAppFileDialog() {
    auto* dialog = new QFileDialog();
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setWindowModality(Qt::ApplicationModal);
    return dialog;
}

} // namespace tandrel::ios
