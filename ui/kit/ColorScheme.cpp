/*
 * Fills the colour roles from the app's palette and fixed values, returning a fresh copy on each
 * call.
 */
#include "ui/kit/ColorScheme.h"

#include "ui/kit/TandrelColors.h"

namespace tandrel::ui {

ColorScheme tandrelColorScheme() noexcept {
    constexpr std::uint32_t kWhite = 0xFFFFFFFF;
    // Initialisers must follow the order of the struct's fields; a role left out would become 0,
    // which has no opacity.
    return ColorScheme{
        .primary = TandrelColors::Accent,
        .onPrimary = kWhite,
        .background = kWhite,
        .onBackground = TandrelColors::Text,
        .surface = kWhite,
        .onSurface = TandrelColors::Text,
        // Baseline light values.
        .surfaceVariant = 0xFFE7E0EC,
        .onSurfaceVariant = TandrelColors::Secondary,
        // The tint follows the primary.
        .surfaceTint = TandrelColors::Accent,
        .error = TandrelColors::Error,
        .onError = kWhite,
        .outline = TandrelColors::Border,
        .outlineVariant = 0xFFCAC4D0,
        .scrim = 0xFF000000,
    };
}

} // namespace tandrel::ui
