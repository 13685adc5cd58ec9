#pragma once

#include <functional>
#include <optional>
#include <string>

namespace tandrel::transfer {

// Names picked content without holding its bytes: a token only the reader that made it can
// open, and optionally a version that changes when the content does.
class ContentReference {
public:
    explicit ContentReference(std::string token, std::optional<std::string> version = std::nullopt);

    const std::string& token() const noexcept { return token_; }
    const std::optional<std::string>& version() const noexcept { return version_; }

    bool operator==(const ContentReference&) const = default;

private:
    std::string token_;
    std::optional<std::string> version_;
};

} // namespace tandrel::transfer

template <> struct std::hash<tandrel::transfer::ContentReference> {
    std::size_t operator()(const tandrel::transfer::ContentReference& reference) const noexcept;
};
