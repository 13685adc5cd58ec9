#pragma once

#include <cstdint>

namespace tandrel::ui {

// The colour roles the components draw with: the Material 3 baseline light scheme with the app's
// palette in the roles it replaces. The surface role is white; the palette's grey surface is used
// only where a component names it.
struct ColorScheme {
    std::uint32_t primary;
    std::uint32_t onPrimary;
    std::uint32_t background;
    std::uint32_t onBackground;
    std::uint32_t surface;
    std::uint32_t onSurface;
    std::uint32_t surfaceVariant;
    std::uint32_t onSurfaceVariant;
    std::uint32_t surfaceTint;
    std::uint32_t error;
    std::uint32_t onError;
    std::uint32_t outline;
    std::uint32_t outlineVariant;
    std::uint32_t scrim;

    bool operator==(const ColorScheme&) const = default;
};

ColorScheme tandrelColorScheme() noexcept;

// The share of a role's colour that a disabled control's content keeps.
inline constexpr double kDisabledContentOpacity = 0.38;
// The share of a role's colour that a disabled control's container keeps.
inline constexpr double kDisabledContainerOpacity = 0.12;

} // namespace tandrel::ui
