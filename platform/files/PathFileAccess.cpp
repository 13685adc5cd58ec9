/*
 * Turns picked file URLs into bookmarks and back, and finds media types by file name. A bookmark
 * is just the bytes of the path that IosFiles::absolute returns, and resolve puts stored bytes
 * through the same function to check them.
 */
#include "platform/files/PathFileAccess.h"

#include "runtime/Failure.h"
#include "runtime/Text.h"
#include "transfer/files/IosFiles.h"

namespace tandrel::platform {

PathFileAccess::PathFileAccess(SharedMimeGlobs globs) : globs_(std::move(globs)) {}

bool PathFileAccess::startAccessing(const transfer::PickedUrl&) {
    return false;
}

void PathFileAccess::stopAccessing(const transfer::PickedUrl&) {}

std::optional<std::vector<std::uint8_t>> PathFileAccess::bookmark(const transfer::PickedUrl& url) {
    if (url.scheme() != "file" || !url.path() || !runtime::isValidUtf8(*url.path())) {
        return std::nullopt;
    }
    try {
        const auto path = transfer::IosFiles::absolute(*url.path());
        return std::vector<std::uint8_t>(path.begin(), path.end());
    } catch (const runtime::ArgumentError&) {
        // A path that absolute refuses gives no bookmark; other exceptions pass through to the
        // caller.
        return std::nullopt;
    }
}

std::optional<transfer::FileAccessPlatform::Resolved> PathFileAccess::resolve(std::span<const std::uint8_t> bookmark) {
    const std::string path(bookmark.begin(), bookmark.end());
    // Stored bytes may hold anything, so they are checked as UTF-8 before being treated as a path.
    if (!runtime::isValidUtf8(path)) {
        return std::nullopt;
    }
    try {
        // Only the exact form that bookmark writes resolves.
        if (transfer::IosFiles::absolute(path) != path) {
            return std::nullopt;
        }
    } catch (const runtime::ArgumentError&) {
        return std::nullopt;
    }
    return Resolved{transfer::PickedUrl::file(path), false};
}

std::optional<std::string> PathFileAccess::mediaType(const transfer::PickedUrl& url) {
    const auto name = url.lastPathComponent();
    // A URL without a last component has no type, and the globs are not consulted.
    return name ? globs_.mediaType(*name) : std::nullopt;
}

} // namespace tandrel::platform
