#pragma once

#include "desktop/services/IosGalleryAccess.h"
#include "platform/photos/PhotoGallery.h"

#include <memory>

namespace tandrel::ios {

// Gallery saving through the photo library: asks for add-only access once when nobody has
// decided yet, then adds the file as a copy. The library's blocking calls run on Qt's thread
// pool; a caller cancelled meanwhile stops waiting at once and drops the later answer.
class IosPhotoLibraryGalleryAccess final : public IosGalleryAccess {
public:
    explicit IosPhotoLibraryGalleryAccess(std::shared_ptr<platform::PhotoGallery> library);

    QCoro::Task<void> save(QUrl url, bool video, std::stop_token stop) override;

private:
    std::shared_ptr<platform::PhotoGallery> library_;
};

} // namespace tandrel::ios
