/*
 * Registers the fonts on construction and turns entries of the type scale into QFont objects. Role
 * lookups and the fixed-width style both go through fontOf, which relies on the family names
 * stored by the constructor.
 */
#include "ui/kit/Theme.h"

#include "ui/kit/Assets.h"

namespace tandrel::ui {
namespace {

constexpr int kLightestWeight = 100;
constexpr int kHeaviestWeight = 900;

} // namespace

Theme::Theme(QObject* parent) : QObject(parent), colors_(this), scheme_(this) {
    // Each face is loaded, but only the last returned family name is kept; the weight set in
    // fontOf then selects among the faces.
    for (const FontFace& face : kInterFaces) {
        interFamily_ = assetFont(face.file);
    }
    monoFamily_ = assetFont(kMonoFace.file);
}

QFont Theme::fontOf(const TextStyle& style) const {
    QFont font;
    switch (style.family) {
    case FontFamily::BASELINE:
        break;
    case FontFamily::INTER:
        font.setFamilies({interFamily_});
        break;
    case FontFamily::JETBRAINS_MONO:
        font.setFamilies({monoFamily_});
        font.setStyleHint(QFont::Monospace);
        break;
    }
    font.setWeight(static_cast<QFont::Weight>(style.weight));
    // Pixel sizes are whole numbers here, so a fractional size would be cut: 12.5 becomes 12.
    font.setPixelSize(static_cast<int>(style.size));
    font.setLetterSpacing(QFont::AbsoluteSpacing, style.letterSpacing);
    return font;
}

QFont Theme::monoFont() const {
    return fontOf(ui::monoStyle());
}

QFont Theme::font(TextRole role, int weight) const {
    TextStyle style = textStyle(role);
    // The default weight 0 falls outside the range and so keeps the role's own; 600 on BODY_LARGE
    // replaces its 400.
    if (weight >= kLightestWeight && weight <= kHeaviestWeight) {
        style.weight = weight;
    }
    return fontOf(style);
}

QColor Theme::disabledContent() const {
    QColor color = scheme_.onSurface();
    color.setAlphaF(static_cast<float>(kDisabledContentOpacity));
    return color;
}

qreal Theme::lineHeight(TextRole role) const {
    return textStyle(role).lineHeight;
}

} // namespace tandrel::ui
