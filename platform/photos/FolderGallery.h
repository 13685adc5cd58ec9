#pragma once

#include "platform/photos/PhotoGallery.h"

#include <string>

namespace tandrel::platform {

// A photo library of plain folders, as a desktop keeps photos and videos: photos go to one
// folder, videos to another, each asset a copy under its own name, with " (n)" added on a clash.
// A desktop asks no permission to add to the user's own folders.
class FolderGallery final : public PhotoGallery {
public:
    // The user's pictures and videos directories, each with a "Tandrel" folder.
    FolderGallery();
    FolderGallery(std::string photos, std::string videos);

    PhotoAuthorization addOnlyAuthorization() override { return PhotoAuthorization::AUTHORIZED; }
    PhotoAuthorization requestAddOnlyAuthorization() override { return PhotoAuthorization::AUTHORIZED; }
    std::optional<PhotoGalleryError> addAsset(const std::string& path, PhotoResourceType type) override;
    // Whether a copy of this file is saved under any of the names a save of it takes.
    bool holds(const std::string& path, PhotoResourceType type) override;

    // The domain of every error: an error number of the system.
    static constexpr const char* kErrorDomain = "POSIX";

private:
    std::string photos_;
    std::string videos_;
};

} // namespace tandrel::platform
