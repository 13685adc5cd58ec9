/*
 * Offers the QR scanner a picture from disk through a Qt file dialog. An accepted dialog yields
 * one picked file, whose type is read from its name and whose bytes are loaded later on a pool
 * thread. The dialog pointer is a QPointer, so it turns null by itself once Qt deletes the dialog,
 * and the picker can test it at any time.
 */
#include "desktop/services/DesktopQrPlatform.h"

#include "desktop/services/AppFileDialog.h"
#include "desktop/services/MainThread.h"

#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QThreadPool>

namespace tandrel::ios {

std::vector<std::string> PickedImageFile::typeIdentifiers() const {
    // Lower-casing makes "Scan.JPG" match "jpg". Suffixes the dialog accepts but this chain does
    // not name, such as "webp", fall through to the general image type.
    const QString suffix = QFileInfo(path_).suffix().toLower();
    if (suffix == QStringLiteral("png")) {
        return {"public.png"};
    }
    if (suffix == QStringLiteral("jpg") || suffix == QStringLiteral("jpeg")) {
        return {"public.jpeg"};
    }
    if (suffix == QStringLiteral("heic")) {
        return {"public.heic"};
    }
    if (suffix == QStringLiteral("tif") || suffix == QStringLiteral("tiff")) {
        return {"public.tiff"};
    }
    return {"public.image"};
}

void PickedImageFile::loadData(const std::string&, DataHandler done) {
    // The task takes its own copy of the path, so it does not need this object to outlive the
    // read. `done` runs once, on the pool thread.
    QThreadPool::globalInstance()->start([path = path_, done = std::move(done)] {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly) || file.size() > static_cast<qint64>(kMaxPictureBytes)) {
            done(std::nullopt, true);
            return;
        }
        // Asking for one byte over the limit, 67,108,865 in all, reveals a file that grew after
        // the size check: a result longer than 67,108,864 bytes is refused instead of being cut
        // short.
        const QByteArray bytes = file.read(static_cast<qint64>(kMaxPictureBytes) + 1);
        if (bytes.size() > static_cast<qsizetype>(kMaxPictureBytes)) {
            done(std::nullopt, true);
            return;
        }
        done(std::vector<std::uint8_t>(bytes.begin(), bytes.end()), false);
    });
}

FileDialogImagePicker::~FileDialogImagePicker() {
    if (dialog_ != nullptr) {
        dialog_->deleteLater();
    }
}

void FileDialogImagePicker::present(std::function<void(Results)> onFinished) {
    if (dialog_ != nullptr) {
        dialog_->deleteLater();
    }
    dialog_ = newAppFileDialog();
    dialog_->setFileMode(QFileDialog::ExistingFile);
    dialog_->setNameFilter(
        QStringLiteral("Görseller (*.png *.jpg *.jpeg *.heic *.heif *.tif *.tiff *.gif *.bmp *.webp)"));
    // The dialog is also the context object, so deleting it drops this connection. A cancelled
    // dialog still answers, with an empty list.
    QObject::connect(dialog_, &QFileDialog::finished, dialog_, [dialog = dialog_, onFinished](int result) {
        Results results;
        if (result == QDialog::Accepted && dialog != nullptr && !dialog->selectedFiles().isEmpty()) {
            results.push_back(std::make_shared<PickedImageFile>(dialog->selectedFiles().front()));
        }
        onFinished(std::move(results));
    });
    dialog_->open();
}

void FileDialogImagePicker::dismiss(std::function<void()> completion) {
    if (dialog_ != nullptr) {
        dialog_->hide();
        dialog_->deleteLater();
    }
    postToMain(std::move(completion));
}

} // namespace tandrel::ios
