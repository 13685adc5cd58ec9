/*
 * Defines the type scale as a fixed table from role to style, built by two helpers that differ in
 * font family and letter spacing. Neither helper sets a colour; only the fixed-width style carries
 * one.
 */
#include "ui/kit/TypeScale.h"

#include "ui/kit/TandrelColors.h"

namespace tandrel::ui {
namespace {

// These match the weights listed in kInterFaces, so each Inter style has a bundled face of exactly
// its weight.
constexpr int kNormal = 400;
constexpr int kMedium = 500;
constexpr int kSemiBold = 600;
constexpr int kBold = 700;

// Letter spacing is fixed at 0 for the Inter roles, while baseline takes it as an argument.
constexpr TextStyle inter(double size, double lineHeight, int weight) noexcept {
    return {FontFamily::INTER, weight, size, lineHeight, 0, std::nullopt};
}

constexpr TextStyle baseline(double size, double lineHeight, int weight, double letterSpacing) noexcept {
    return {FontFamily::BASELINE, weight, size, lineHeight, letterSpacing, std::nullopt};
}

} // namespace

TextStyle textStyle(TextRole role) noexcept {
    switch (role) {
    case TextRole::DISPLAY_LARGE:
        return baseline(57, 64, kNormal, -0.25);
    case TextRole::DISPLAY_MEDIUM:
        return baseline(45, 52, kNormal, 0);
    case TextRole::DISPLAY_SMALL:
        return baseline(36, 44, kNormal, 0);
    case TextRole::HEADLINE_LARGE:
        return baseline(32, 40, kNormal, 0);
    case TextRole::HEADLINE_MEDIUM:
        return baseline(28, 36, kNormal, 0);
    case TextRole::HEADLINE_SMALL:
        return inter(24, 34, kBold);
    case TextRole::TITLE_LARGE:
        return inter(22, 28, kBold);
    case TextRole::TITLE_MEDIUM:
        return inter(16, 22, kBold);
    case TextRole::TITLE_SMALL:
        return baseline(14, 20, kMedium, 0.1);
    case TextRole::BODY_LARGE:
        return inter(14, 23, kNormal);
    case TextRole::BODY_MEDIUM:
        return inter(13, 21, kNormal);
    case TextRole::BODY_SMALL:
        return inter(12, 19, kNormal);
    case TextRole::LABEL_LARGE:
        return inter(14, 22, kMedium);
    case TextRole::LABEL_MEDIUM:
        return inter(11, 16, kSemiBold);
    case TextRole::LABEL_SMALL:
        return inter(10, 15, kSemiBold);
    }
    // A value outside the enumerators gets the BODY_LARGE style: 14 px text on a 23 px line at
    // weight 400.
    return inter(14, 23, kNormal);
}

TextStyle monoStyle() noexcept {
    // The weight comes from the bundled face itself, so changing that face carries its weight
    // along.
    return {FontFamily::JETBRAINS_MONO, kMonoFace.weight, 12, 20, 0, TandrelColors::Text};
}

} // namespace tandrel::ui
