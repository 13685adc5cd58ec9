#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace tandrel::platform {

// Whether the app may add to the photo library.
enum class PhotoAuthorization {
    NOT_DETERMINED,
    RESTRICTED,
    DENIED,
    AUTHORIZED,
    LIMITED,
};

enum class PhotoResourceType {
    PHOTO,
    VIDEO,
};

struct PhotoGalleryError {
    std::string domain;
    std::int64_t code;
};

// The photo library as far as saving to it goes. The blocking calls run off the main thread.
class PhotoGallery {
public:
    virtual ~PhotoGallery() = default;

    // The add-only authorization as it stands, without asking.
    virtual PhotoAuthorization addOnlyAuthorization() = 0;
    // Asks the user for add-only access and waits for the answer.
    virtual PhotoAuthorization requestAddOnlyAuthorization() = 0;
    // Copies the file into the library as a new asset of that type; the file stays in place.
    // None on success, else the library's error.
    virtual std::optional<PhotoGalleryError> addAsset(const std::string& path, PhotoResourceType type) = 0;
    // Whether an asset of that type with exactly this file's content, saved from a file of its
    // name, is already in the library.
    virtual bool holds(const std::string& path, PhotoResourceType type) = 0;
};

} // namespace tandrel::platform
