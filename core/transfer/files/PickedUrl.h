#pragma once

#include <optional>
#include <string>

namespace tandrel::transfer {

// An item the user picked, as the picker names it: a URL's scheme and, for a file URL, its
// decoded absolute path.
class PickedUrl {
public:
    PickedUrl(std::string scheme, std::optional<std::string> path)
        : scheme_(std::move(scheme)), path_(std::move(path)) {}

    static PickedUrl file(std::string path) { return PickedUrl("file", std::move(path)); }

    const std::string& scheme() const noexcept { return scheme_; }
    const std::optional<std::string>& path() const noexcept { return path_; }
    // The last non-empty component of the path, none for no path or "/".
    std::optional<std::string> lastPathComponent() const;

    bool operator==(const PickedUrl&) const = default;

private:
    std::string scheme_;
    std::optional<std::string> path_;
};

} // namespace tandrel::transfer
