#pragma once

#include <optional>
#include <string_view>

namespace tandrel::share {

// What a stored item of a share draft is; stored in "draft.json" by its raw text.
enum class SharedContentKind { FILE, FOLDER, PHOTO, VIDEO, TEXT, LINK };

std::string_view rawText(SharedContentKind kind) noexcept;

// nullopt for any text that is not one of the six raw texts.
std::optional<SharedContentKind> sharedContentKindFromRawText(std::string_view text) noexcept;

} // namespace tandrel::share
