#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <vector>

namespace tandrel::transfer {

// What the photo-library asset source needs of the platform's photo library.
class PhotoLibrary {
public:
    enum class Authorization { NOT_DETERMINED, RESTRICTED, DENIED, AUTHORIZED, LIMITED };
    enum class MediaType { IMAGE, VIDEO };

    // The platform's resource types, by their numbers.
    static constexpr std::int32_t kPhoto = 1;
    static constexpr std::int32_t kVideo = 2;
    static constexpr std::int32_t kAudio = 3;
    static constexpr std::int32_t kAlternatePhoto = 4;
    static constexpr std::int32_t kFullSizePhoto = 5;
    static constexpr std::int32_t kAdjustmentData = 7;
    static constexpr std::int32_t kPairedVideo = 9;

    struct Asset {
        std::string localIdentifier;
        // Seconds since 1970, none when unknown.
        std::optional<double> creationDate;
    };

    struct Resource {
        std::int32_t type;
        std::string originalFilename;
        // The library's own handle of the resource.
        std::string locator;
    };

    // One block of a resource's data as the library delivers it; `bytes` may be null.
    struct Data {
        const std::uint8_t* bytes;
        std::size_t length;
    };

    // Called on the library's own thread with each block (null: the library gave no data object).
    using DataHandler = std::function<void(const Data* data)>;
    // Called once on that thread at the end: none, or the library's description of its error.
    using CompletionHandler = std::function<void(std::optional<std::string> error)>;

    virtual ~PhotoLibrary() = default;

    virtual Authorization authorizationStatus() = 0;
    // Asks the user once; blocks until the answer or the stop request (then the answer is ignored).
    virtual Authorization requestAuthorization(std::stop_token stop) = 0;
    // The assets of the given media types, oldest creation date first.
    virtual std::vector<Asset> fetchAssets(const std::set<MediaType>& types) = 0;
    virtual std::int64_t count(MediaType type) = 0;
    virtual std::vector<Resource> resources(const Asset& asset) = 0;
    // Starts streaming a resource; returns the request's identifier.
    virtual std::int32_t requestData(const Resource& resource, DataHandler onData, CompletionHandler onDone) = 0;
    virtual void cancelDataRequest(std::int32_t request) = 0;

protected:
    PhotoLibrary() = default;
    PhotoLibrary(const PhotoLibrary&) = default;
    PhotoLibrary& operator=(const PhotoLibrary&) = default;
};

} // namespace tandrel::transfer
