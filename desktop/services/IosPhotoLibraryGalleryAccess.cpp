#include "desktop/services/IosPhotoLibraryGalleryAccess.h"

#include "desktop/services/SystemLog.h"

#include <QCoro/QCoroFuture>
#include <QtConcurrent/QtConcurrentRun>

namespace tandrel::ios {

using platform::PhotoAuthorization;

IosPhotoLibraryGalleryAccess::IosPhotoLibraryGalleryAccess(std::shared_ptr<platform::PhotoGallery> library)
    : library_(std::move(library)) {}

QCoro::Task<void> IosPhotoLibraryGalleryAccess::save(QUrl url, bool video) {
    // The task may outlive this object's caller; it keeps the library alive itself.
    const auto library = library_;
    PhotoAuthorization status = library->addOnlyAuthorization();
    if (status == PhotoAuthorization::NOT_DETERMINED) {
        // Each future is named before it is awaited: g++ 12 destroys a temporary holding captures
        // twice when it lives inside a co_await expression.
        QFuture<PhotoAuthorization> answer =
            QtConcurrent::run([library] { return library->requestAddOnlyAuthorization(); });
        status = co_await answer;
    }
    if (status != PhotoAuthorization::AUTHORIZED && status != PhotoAuthorization::LIMITED) {
        throw GalleryPermissionDenied();
    }
    const std::string path = url.toLocalFile().toStdString();
    const auto type = video ? platform::PhotoResourceType::VIDEO : platform::PhotoResourceType::PHOTO;
    // Not saved: the asset that library already holds. Still a failure of its own to the caller.
    using Added = std::pair<bool, std::optional<platform::PhotoGalleryError>>;
    QFuture<Added> added = QtConcurrent::run([library, path, type] {
        return library->holds(path, type) ? Added{true, std::nullopt} : Added{false, library->addAsset(path, type)};
    });
    const auto [held, error] = co_await added;
    if (held) {
        throw GalleryAlreadySaved();
    }
    if (error) {
        systemLog("Tandrel gallery export failed: " + error->domain + " (" + std::to_string(error->code) + ")");
        throw GallerySaveFailed();
    }
}

} // namespace tandrel::ios
