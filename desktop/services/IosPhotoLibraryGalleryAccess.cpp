#include "desktop/services/IosPhotoLibraryGalleryAccess.h"

#include "desktop/services/PoolCall.h"
#include "desktop/services/SystemLog.h"

namespace tandrel::ios {

using platform::PhotoAuthorization;

IosPhotoLibraryGalleryAccess::IosPhotoLibraryGalleryAccess(std::shared_ptr<platform::PhotoGallery> library)
    : library_(std::move(library)) {}

QCoro::Task<void> IosPhotoLibraryGalleryAccess::save(QUrl url, bool video, std::stop_token stop) {
    // The task may outlive this object's caller; it keeps the library alive itself, as does each
    // wait, which a cancelled caller leaves at once.
    const auto library = library_;
    PhotoAuthorization status = library->addOnlyAuthorization();
    if (status == PhotoAuthorization::NOT_DETERMINED) {
        // Each awaitable is named before it is awaited: g++ 12 destroys a temporary holding captures
        // twice when it lives inside a co_await expression.
        auto answer = onPoolUnjoined(stop, [library] { return library->requestAddOnlyAuthorization(); });
        status = co_await answer;
    }
    if (status != PhotoAuthorization::AUTHORIZED && status != PhotoAuthorization::LIMITED) {
        throw GalleryPermissionDenied();
    }
    const std::string path = url.toLocalFile().toStdString();
    const auto type = video ? platform::PhotoResourceType::VIDEO : platform::PhotoResourceType::PHOTO;
    // Not saved: the asset that library already holds. Still a failure of its own to the caller.
    using Added = std::pair<bool, std::optional<platform::PhotoGalleryError>>;
    auto added = onPoolUnjoined(stop, [library, path, type] {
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
