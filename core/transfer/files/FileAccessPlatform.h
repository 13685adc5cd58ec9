#pragma once

#include "transfer/files/PickedUrl.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace tandrel::transfer {

// What picked-file access needs of the platform: scoped access to a picked item, a lasting
// bookmark of it that can be resolved again after a restart, and the media type of a file.
// Implementations may be called from several threads at once.
class FileAccessPlatform {
public:
    struct Resolved {
        PickedUrl url;
        // The bookmark still resolves but must be made again.
        bool stale = false;
    };

    virtual ~FileAccessPlatform() = default;

    // True when access was started and must be stopped once with stopAccessing.
    virtual bool startAccessing(const PickedUrl& url) = 0;
    virtual void stopAccessing(const PickedUrl& url) = 0;
    // The bookmark of a picked item, none when it cannot be made.
    virtual std::optional<std::vector<std::uint8_t>> bookmark(const PickedUrl& url) = 0;
    // The item a bookmark names, none when it does not resolve.
    virtual std::optional<Resolved> resolve(std::span<const std::uint8_t> bookmark) = 0;
    // The preferred media type of the file's content type, none when unknown.
    virtual std::optional<std::string> mediaType(const PickedUrl& url) = 0;

protected:
    FileAccessPlatform() = default;
    FileAccessPlatform(const FileAccessPlatform&) = default;
    FileAccessPlatform& operator=(const FileAccessPlatform&) = default;
};

} // namespace tandrel::transfer
