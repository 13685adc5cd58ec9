#pragma once

#include <string_view>

// Identifiers fixed when the app is built; the share extension is built with the same values.
namespace tandrel::ios {

// The group of the container shared with the share extension; empty when the build sets none.
std::string_view appGroupIdentifier() noexcept;

std::string_view bundleIdentifier() noexcept;

// The owner that the share extension writes into every draft.
std::string_view shareBundleIdentifier() noexcept;

} // namespace tandrel::ios
