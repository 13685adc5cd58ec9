#pragma once

#include <cstdint>

namespace tandrel::ui {

// The app's palette, opaque ARGB. There is no dark scheme.
struct TandrelColors {
    static constexpr std::uint32_t Background = 0xFFFFFFFF;
    // The light grey of cards and quiet areas; the scheme's surface role stays white.
    static constexpr std::uint32_t Surface = 0xFFF7F8FA;
    static constexpr std::uint32_t Text = 0xFF1A1A1A;
    static constexpr std::uint32_t Secondary = 0xFF555555;
    static constexpr std::uint32_t Border = 0xFFE0E0E0;
    static constexpr std::uint32_t Accent = 0xFF059669;
    static constexpr std::uint32_t AccentLight = 0xFFD1FAE5;
    static constexpr std::uint32_t Info = 0xFFEEF6FF;
    static constexpr std::uint32_t InfoBorder = 0xFFC5DDF5;
    static constexpr std::uint32_t InfoText = 0xFF1A5FA0;
    static constexpr std::uint32_t Error = 0xFFDC2626;
};

// The error form of a hint box; used nowhere else, so not part of the palette.
struct ErrorHintColors {
    static constexpr std::uint32_t Fill = 0xFFFEF2F2;
    static constexpr std::uint32_t Outline = 0xFFFCA5A5;
    static constexpr std::uint32_t Text = 0xFF991B1B;
};

} // namespace tandrel::ui
