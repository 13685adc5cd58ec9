#pragma once

#include "runtime/Failure.h"

#include <QCoro/QCoroTask>
#include <QUrl>

#include <stop_token>

namespace tandrel::ios {

// The app may not add to the photo library.
class GalleryPermissionDenied : public runtime::Failure {
public:
    GalleryPermissionDenied() : Failure("") {}
    std::string_view typeName() const noexcept override { return "GalleryPermissionDenied"; }
};

// The photo library did not add the asset.
class GallerySaveFailed : public runtime::Failure {
public:
    GallerySaveFailed() : Failure("") {}
    std::string_view typeName() const noexcept override { return "GallerySaveFailed"; }
};

// The photo library already holds this photo or video; nothing was added.
class GalleryAlreadySaved : public runtime::Failure {
public:
    GalleryAlreadySaved() : Failure("") {}
    std::string_view typeName() const noexcept override { return "GalleryAlreadySaved"; }
};

// Saving a received photo or video into the photo library.
class IosGalleryAccess {
public:
    virtual ~IosGalleryAccess() = default;

    // Adds the file as a new photo, or video when `video` is true; the file stays where it is.
    // Resumes the caller on its own thread; fails with one of the two gallery failures, or with
    // GalleryAlreadySaved when the library holds that content already. A stop request ends the
    // waits at once with CancelledError; what was handed to the library already is not withdrawn.
    virtual QCoro::Task<void> save(QUrl url, bool video, std::stop_token stop) = 0;
};

} // namespace tandrel::ios
