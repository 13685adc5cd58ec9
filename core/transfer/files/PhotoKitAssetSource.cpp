/*
 * Lists the resources of photo-library assets and streams the one chosen. `list` fills a map from
 * key to resource, and `open` looks its key up there, so a listing has to come first and a new one
 * replaces the old keys. A reader and the library's callbacks share one pipe: the library's thread
 * fills it and `read` drains it. Access is checked before assets are fetched or counted.
 */
#include "transfer/files/PhotoKitAssetSource.h"

#include "transfer/files/PhotoDataPipe.h"
#include "transfer/files/PhotoFailures.h"

#include <algorithm>
#include <atomic>
#include <cmath>

namespace tandrel::transfer {

namespace {

constexpr std::int32_t kPipeCapacity = 4;
// With four arrays to a pipe, this limits the data queued for one reader to 4 MiB.
constexpr std::size_t kMaxArray = 1'048'576;

// Streams one resource: the library's thread offers blocks into the pipe, the reader takes them.
class PhotoReader final : public AssetReader {
public:
    PhotoReader(std::shared_ptr<PhotoLibrary> library, const PhotoLibrary::Resource& resource)
        : library_(std::move(library)), pipe_(std::make_shared<PhotoDataPipe>(kPipeCapacity)) {
        // The callbacks hold the pipe itself and not the reader, so one that arrives after the
        // reader is destroyed still finds a live pipe. The request starts here, so blocks may
        // queue up before the first read.
        request_ = library_->requestData(
            resource, [pipe = pipe_](const PhotoLibrary::Data* data) { receiveData(*pipe, data); },
            [pipe = pipe_](std::optional<std::string> error) {
                pipe->complete(error ? std::make_exception_ptr(IOException(std::move(*error))) : nullptr);
            });
    }
    // Covers a reader dropped without `close`; after an earlier `close` this does nothing.
    ~PhotoReader() override { close(); }

    std::int32_t read(std::span<std::uint8_t> buffer, std::int32_t offset, std::int32_t length,
                      std::stop_token stop) override {
        return pipe_->read(buffer, offset, length, stop);
    }

    void close() override {
        bool open = false;
        // The exchange lets one caller through, so the request is cancelled once. Cancelling the
        // pipe first releases a library thread blocked in an offer.
        if (closed_.compare_exchange_strong(open, true)) {
            pipe_->cancel();
            library_->cancelDataRequest(request_);
        }
    }

private:
    // Copies a block into the pipe, or ends the pipe with an error when the block is unusable.
    // That error stays the result even if the library later reports a normal end, because the pipe
    // keeps its first completion. A null buffer of length 0 is accepted and adds nothing.
    static void receiveData(PhotoDataPipe& pipe, const PhotoLibrary::Data* data) {
        if (data == nullptr) {
            pipe.complete(std::make_exception_ptr(IOException("photo callback returned no data")));
            return;
        }
        if (data->bytes == nullptr && data->length > 0) {
            pipe.complete(std::make_exception_ptr(IOException("photo data has no buffer")));
            return;
        }
        // A block of 2,500,000 bytes becomes arrays of 1,048,576, 1,048,576 and 402,848. A refused
        // offer means the pipe has ended, so the rest is dropped.
        for (std::size_t at = 0; at < data->length; at += kMaxArray) {
            const auto end = std::min(data->length, at + kMaxArray);
            if (!pipe.offerBlocking(std::vector<std::uint8_t>(data->bytes + at, data->bytes + end))) {
                return;
            }
        }
    }

    std::shared_ptr<PhotoLibrary> library_;
    std::shared_ptr<PhotoDataPipe> pipe_;
    std::atomic<bool> closed_{false};
    std::int32_t request_ = 0;
};

// Truncates toward zero: 1.2345 seconds gives 1234 and -1.2345 gives -1234. A missing or
// non-finite date becomes 0.
std::int64_t millisecondsOf(const std::optional<double>& seconds) {
    if (!seconds || !std::isfinite(*seconds)) {
        return 0;
    }
    return static_cast<std::int64_t>(std::trunc(*seconds * 1000.0));
}

} // namespace

std::string PhotoLibraryCounts::toString() const {
    return "PhotoLibraryCounts(photos=" + std::to_string(photos) + ", videos=" + std::to_string(videos) +
           ", limited=" + (limited ? "true" : "false") + ")";
}

std::ostream& operator<<(std::ostream& out, const PhotoLibraryCounts& counts) {
    return out << counts.toString();
}

PhotoKitAssetSource::PhotoKitAssetSource(bool photos, bool videos, std::shared_ptr<PhotoLibrary> library)
    : photos_(photos), videos_(videos), library_(std::move(library)) {}

bool PhotoKitAssetSource::listed(std::int32_t resourceType) noexcept {
    return resourceType == PhotoLibrary::kPhoto || resourceType == PhotoLibrary::kVideo ||
           resourceType == PhotoLibrary::kAlternatePhoto || resourceType == PhotoLibrary::kPairedVideo ||
           resourceType == PhotoLibrary::kAudio;
}

std::vector<wire::AssetMeta> PhotoKitAssetSource::list(std::stop_token stop) {
    // Cleared before the access check, so keys of an earlier listing stop working even when this
    // one fails or asks for nothing.
    resources_.clear();
    if (!photos_ && !videos_) {
        return {};
    }
    ensureAuthorized(*library_, stop);
    std::set<PhotoLibrary::MediaType> types;
    if (photos_) {
        types.insert(PhotoLibrary::MediaType::IMAGE);
    }
    if (videos_) {
        types.insert(PhotoLibrary::MediaType::VIDEO);
    }
    std::vector<wire::AssetMeta> metas;
    for (const auto& asset : library_->fetchAssets(types)) {
        for (const auto& resource : library_->resources(asset)) {
            if (!listed(resource.type)) {
                continue;
            }
            // Opaque: an identifier may itself hold "/", so the key is never split again.
            auto key = asset.localIdentifier + "/" + std::to_string(resource.type) + "/" + resource.originalFilename;
            // The map copies the key before the next statement moves it into the result.
            resources_.insert_or_assign(key, resource);
            metas.emplace_back(std::move(key), resource.originalFilename, std::nullopt,
                               millisecondsOf(asset.creationDate), asset.localIdentifier);
        }
    }
    return metas;
}

// Finds the resource by source key alone. The stop token is not used here; a blocked read is
// stopped by the token given to `read`.
std::unique_ptr<AssetReader> PhotoKitAssetSource::open(const wire::AssetMeta& asset, std::stop_token) {
    const auto found = resources_.find(asset.sourceKey());
    if (found == resources_.end()) {
        throw IOException("photo resource is no longer available");
    }
    return std::make_unique<PhotoReader>(library_, found->second);
}

void PhotoKitAssetSource::ensureAuthorized(PhotoLibrary& library, std::stop_token stop) {
    auto status = library.authorizationStatus();
    if (status == PhotoLibrary::Authorization::NOT_DETERMINED) {
        status = library.requestAuthorization(stop);
    }
    switch (status) {
    case PhotoLibrary::Authorization::AUTHORIZED:
    case PhotoLibrary::Authorization::LIMITED:
        return;
    // Still undetermined after the request means no answer came, which counts as a refusal.
    case PhotoLibrary::Authorization::NOT_DETERMINED:
    case PhotoLibrary::Authorization::RESTRICTED:
    case PhotoLibrary::Authorization::DENIED:
        throw PhotoAccessDenied();
    }
    // Reached when the status is none of the listed enumerators, so an unknown value is refused
    // too.
    throw PhotoAccessDenied();
}

PhotoLibraryCounts PhotoKitAssetSource::libraryCounts(PhotoLibrary& library, std::stop_token stop) {
    ensureAuthorized(library, stop);
    return PhotoLibraryCounts{library.count(PhotoLibrary::MediaType::IMAGE),
                              library.count(PhotoLibrary::MediaType::VIDEO),
                              library.authorizationStatus() == PhotoLibrary::Authorization::LIMITED};
}

} // namespace tandrel::transfer
