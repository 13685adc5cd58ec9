#pragma once

#include "transfer/files/PhotoLibrary.h"
#include "transfer/stream/AssetSource.h"

#include <cstdint>
#include <map>
#include <memory>
#include <ostream>
#include <string>

namespace tandrel::transfer {

// How many photos and videos the library holds, and whether the app sees only part of it.
struct PhotoLibraryCounts {
    std::int64_t photos;
    std::int64_t videos;
    bool limited;

    std::string toString() const;
    bool operator==(const PhotoLibraryCounts&) const = default;
};

std::ostream& operator<<(std::ostream& out, const PhotoLibraryCounts& counts);

// The photos and videos of the photo library as assets for the older asset stream. `list`
// offers every listed resource of every asset, oldest asset first; `open` streams one resource
// of the latest listing through a bounded pipe. `list` and `open` of one source run one after
// the other.
class PhotoKitAssetSource final : public AssetSource {
public:
    PhotoKitAssetSource(bool photos, bool videos, std::shared_ptr<PhotoLibrary> library);

    // PhotoAccessDenied when the app may not read the library.
    std::vector<wire::AssetMeta> list(std::stop_token stop = {}) override;
    // IOException "photo resource is no longer available" for a key the last listing did not give.
    std::unique_ptr<AssetReader> open(const wire::AssetMeta& asset, std::stop_token stop = {}) override;

    static PhotoLibraryCounts libraryCounts(PhotoLibrary& library, std::stop_token stop = {});
    // Asks once when never asked; PhotoAccessDenied unless access is full or limited.
    static void ensureAuthorized(PhotoLibrary& library, std::stop_token stop = {});

    // Photo, video, alternate photo, paired video and audio: the original bytes of an asset.
    static bool listed(std::int32_t resourceType) noexcept;

private:
    bool photos_;
    bool videos_;
    std::shared_ptr<PhotoLibrary> library_;
    std::map<std::string, PhotoLibrary::Resource> resources_;
};

} // namespace tandrel::transfer
