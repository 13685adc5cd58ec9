#pragma once

#include "platform/files/SharedMimeGlobs.h"
#include "transfer/files/FileAccessPlatform.h"

namespace tandrel::platform {

// Picked-file access on Linux. The process reads what its user may read, so there is no scoped
// access to start. A bookmark is the item's normalised absolute path in UTF-8: it names the
// same place after a restart, and the version kept beside it in the content reference tells
// whether what is there now is still the picked file. Media types come from the shared
// MIME-info database by file name.
class PathFileAccess final : public transfer::FileAccessPlatform {
public:
    explicit PathFileAccess(SharedMimeGlobs globs = SharedMimeGlobs::system());

    bool startAccessing(const transfer::PickedUrl& url) override;
    void stopAccessing(const transfer::PickedUrl& url) override;
    std::optional<std::vector<std::uint8_t>> bookmark(const transfer::PickedUrl& url) override;
    std::optional<Resolved> resolve(std::span<const std::uint8_t> bookmark) override;
    std::optional<std::string> mediaType(const transfer::PickedUrl& url) override;

private:
    SharedMimeGlobs globs_;
};

} // namespace tandrel::platform
