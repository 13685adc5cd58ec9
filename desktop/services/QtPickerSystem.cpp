/*
 * Shows Qt file dialogs for documents, folders and media and hands the chosen URLs to a callback.
 * Both pick methods set up a dialog and pass it to the local `present`, which returns at once and
 * answers on a later turn of the event loop. The dialog deletes itself when closed, so nothing may
 * keep its pointer. A cancelled dialog is reported differently by the two methods.
 */
#include "desktop/services/QtPickerSystem.h"

#include "desktop/services/AppFileDialog.h"
#include "ui/general/ContentChoice.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QDesktopServices>
#include <QFileDialog>
#include <QGuiApplication>
#include <QMetaObject>
#include <QWindow>
#include <array>

namespace tandrel::ios {

namespace {

// The extensions that name a photo or video type (the ones mediaTypeFromName knows).
constexpr std::array<const char*, 19> kMediaExtensions{"jpg",  "jpeg", "jpe", "png", "gif",  "heic", "heif",
                                                       "webp", "avif", "bmp", "tif", "tiff", "mp4",  "mov",
                                                       "qt",   "m4v",  "avi", "mkv", "webm"};

// Each extension is listed in lower and upper case, so a dialog that matches names by case still
// offers both "a.jpg" and "A.JPG".
QString mediaFilter() {
    QStringList patterns;
    for (const char* extension : kMediaExtensions) {
        patterns << QStringLiteral("*.%1").arg(QLatin1String(extension));
        patterns << QStringLiteral("*.%1").arg(QLatin1String(extension).toString().toUpper());
    }
    const std::string_view label = ui::label(ui::ContentChoice::MEDIA);
    return QString::fromUtf8(label.data(), qsizetype(label.size())) + QStringLiteral(" (") +
           patterns.join(QLatin1Char(' ')) + QStringLiteral(")");
}

// Shows the dialog modally; after it has closed, `done` gets its URLs, or none when cancelled.
void present(QFileDialog* dialog, std::function<void(std::optional<std::vector<QUrl>>)> done) {
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    QObject::connect(dialog, &QFileDialog::finished, dialog, [dialog, done = std::move(done)](int result) {
        // Stays empty on cancel, which keeps a cancel apart from an accepted selection. The URLs
        // are copied out here because the dialog is gone by the time `done` runs.
        std::optional<std::vector<QUrl>> urls;
        if (result == QDialog::Accepted) {
            const QList<QUrl> selected = dialog->selectedUrls();
            urls.emplace(selected.begin(), selected.end());
        }
        // Answered on the next turn, once the dialog is gone from the screen.
        QMetaObject::invokeMethod(
            qApp, [done, urls] { done(urls); }, Qt::QueuedConnection);
    });
    dialog->open();
}

} // namespace

bool QtPickerSystem::canPresent() const {
    // QFileDialog is a widget and needs a QApplication; with a plain QGuiApplication, or no
    // application object, the answer is false. An open modal window also rules out a second
    // dialog.
    if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr ||
        QGuiApplication::modalWindow() != nullptr) {
        return false;
    }
    const QWindowList windows = QGuiApplication::topLevelWindows();
    return std::any_of(windows.begin(), windows.end(), [](const QWindow* window) { return window->isVisible(); });
}

void QtPickerSystem::pickDocuments(const DocumentPickerRequest& request,
                                   std::function<void(std::vector<QUrl>)> picked) {
    QFileDialog* dialog = newAppFileDialog();
    if (request.folders) {
        dialog->setFileMode(QFileDialog::Directory);
        dialog->setOption(QFileDialog::ShowDirsOnly);
        if (request.multiple) {
            // Qt's folder mode selects one folder; its list and detail views take several.
            for (auto* view : dialog->findChildren<QAbstractItemView*>()) {
                // The views are found by the object names Qt's own dialog gives them; when none
                // matches, the selection mode stays as it was.
                if (view->objectName() == QLatin1String("listView") ||
                    view->objectName() == QLatin1String("treeView")) {
                    view->setSelectionMode(QAbstractItemView::ExtendedSelection);
                }
            }
        }
    } else {
        dialog->setFileMode(request.multiple ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
    }
    if (request.directory) {
        dialog->setDirectory(QString::fromStdString(*request.directory));
    }
    present(dialog, [picked = std::move(picked)](std::optional<std::vector<QUrl>> urls) {
        // On cancel `picked` is never called, so a caller must not wait for it to learn that the
        // dialog closed.
        if (urls) {
            picked(std::move(*urls));
        }
    });
}

void QtPickerSystem::pickMedia(const std::optional<std::string>& directory,
                               std::function<void(std::vector<QUrl>)> picked) {
    QFileDialog* dialog = newAppFileDialog();
    dialog->setFileMode(QFileDialog::ExistingFiles);
    dialog->setNameFilter(mediaFilter());
    if (directory) {
        dialog->setDirectory(QString::fromStdString(*directory));
    }
    present(dialog, [picked = std::move(picked)](std::optional<std::vector<QUrl>> urls) {
        // Unlike pickDocuments, a cancel is answered too, with an empty list.
        picked(urls.value_or(std::vector<QUrl>{}));
    });
}

bool QtPickerSystem::preview(const QUrl& url) {
    // Opens the URL in the desktop's default application and returns Qt's answer; it does not wait
    // for the user to finish viewing.
    return QDesktopServices::openUrl(url);
}

} // namespace tandrel::ios
