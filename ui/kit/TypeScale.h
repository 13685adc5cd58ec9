#pragma once

#include "ui/kit/TextRole.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace tandrel::ui {

// One font file of the app's resources and the weight it provides.
struct FontFace {
    std::string_view file;
    int weight;
};

// The Inter faces of the type scale. Debian ships Inter as OpenType (CFF) files only.
inline constexpr std::array<FontFace, 4> kInterFaces{{
    {"Inter-Regular.otf", 400},
    {"Inter-Medium.otf", 500},
    {"Inter-SemiBold.otf", 600},
    {"Inter-Bold.otf", 700},
}};
inline constexpr FontFace kMonoFace{"JetBrainsMono-Regular.ttf", 400};

enum class FontFamily {
    // The platform's default sans face, as the baseline scale has it.
    BASELINE,
    INTER,
    JETBRAINS_MONO,
};

// A text style in device-independent pixels. Letter spacing is in pixels too; the nine roles the
// app replaces have none.
struct TextStyle {
    FontFamily family;
    int weight;
    double size;
    double lineHeight;
    double letterSpacing;
    // Set only by the monospaced style; other texts take their surroundings' colour.
    std::optional<std::uint32_t> color;

    bool operator==(const TextStyle&) const = default;
};

// The app's type scale: nine roles in Inter, the rest as the Material 3 baseline has them.
TextStyle textStyle(TextRole role) noexcept;

// The fixed-width style for sizes, counts, codes and paths.
TextStyle monoStyle() noexcept;

// The smallest touch area of a control, in device-independent pixels.
inline constexpr double kMinimumTouchSize = 44;

} // namespace tandrel::ui
