/*
 * Checks that the theme's fonts resolve to the bundled families, that text roles carry their sizes
 * and weights, and that the colour scheme takes the palette's values. Font tests create the GUI
 * application first, since Qt's font database needs one. The colour test compares plain values and
 * does without it.
 */
#include "support/GuiApp.h"

#include "ui/kit/ColorScheme.h"
#include "ui/kit/TandrelColors.h"
#include "ui/kit/Theme.h"

#include <QtGui/QFontDatabase>
#include <QtGui/QFontInfo>

#include <gtest/gtest.h>

namespace tandrel::ui {
namespace {

TEST(ThemeTest, FontsComeFromTheAppsOwnFiles) {
    test::guiApp();
    const Theme theme;
    EXPECT_EQ(theme.interFamily(), QStringLiteral("Inter"));
    EXPECT_EQ(theme.monoFamily(), QStringLiteral("JetBrains Mono"));
    for (const int weight : {400, 500, 600, 700}) {
        SCOPED_TRACE(weight);
        // Four styles at least, so that the four weights need not be imitated from one another.
        EXPECT_TRUE(QFontDatabase::styles(QStringLiteral("Inter")).size() >= 4);
        QFont font = theme.font(TextRole::BODY_LARGE, weight);
        // QFontInfo describes the font that Qt really matched. The requested QFont would still say
        // Inter and 600 after falling back to something else.
        EXPECT_EQ(QFontInfo(font).family(), QStringLiteral("Inter"));
        EXPECT_EQ(QFontInfo(font).weight(), weight);
    }
}

TEST(ThemeTest, TypeScaleRoles) {
    test::guiApp();
    const Theme theme;
    struct Row {
        const char* name;
        TextRole role;
        bool inter;
        int pixelSize;
        qreal lineHeight;
        int weight;
        qreal letterSpacing;
    };
    // The rows marked false are roles that keep the baseline type scale, so their font must not
    // name Inter. Their letter spacing differs from zero, which the other roles do not use here.
    const std::vector<Row> rows = {
        {"headline small", TextRole::HEADLINE_SMALL, true, 24, 34, 700, 0},
        {"body large", TextRole::BODY_LARGE, true, 14, 23, 400, 0},
        {"body small", TextRole::BODY_SMALL, true, 12, 19, 400, 0},
        {"label medium", TextRole::LABEL_MEDIUM, true, 11, 16, 600, 0},
        {"title small keeps the baseline", TextRole::TITLE_SMALL, false, 14, 20, 500, 0.1},
        {"display large keeps the baseline", TextRole::DISPLAY_LARGE, false, 57, 64, 400, -0.25},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // No weight is passed, so the role's own weight applies.
        const QFont font = theme.font(row.role);
        EXPECT_EQ(font.families().contains(QStringLiteral("Inter")), row.inter);
        EXPECT_EQ(font.pixelSize(), row.pixelSize);
        EXPECT_EQ(theme.lineHeight(row.role), row.lineHeight);
        EXPECT_EQ(font.weight(), row.weight);
        // Qt keeps letter spacing in 1/64 pixel.
        EXPECT_NEAR(font.letterSpacing(), row.letterSpacing, 1.0 / 64);
    }
    EXPECT_EQ(theme.font(TextRole::BODY_MEDIUM, 500).weight(), 500) << "a named weight replaces the role's";
    // 17 is ignored rather than rounded to a near weight, and the role's own 400 remains.
    EXPECT_EQ(theme.font(TextRole::BODY_MEDIUM, 17).weight(), 400) << "not a weight";
}

TEST(ThemeTest, MonoStyle) {
    test::guiApp();
    const Theme theme;
    EXPECT_EQ(QFontInfo(theme.monoFont()).family(), QStringLiteral("JetBrains Mono"));
    EXPECT_EQ(theme.monoFont().pixelSize(), 12);
    EXPECT_EQ(theme.monoLineHeight(), 20);
    // The palette holds 0xAARRGGBB numbers; fromRgba() keeps their alpha, which the QColor
    // constructor for such a number would ignore.
    EXPECT_EQ(theme.monoColor(), QColor::fromRgba(TandrelColors::Text));
}

TEST(ThemeTest, SchemeUsesThePaletteWhereItReplacesRoles) {
    const ColorScheme scheme = tandrelColorScheme();
    EXPECT_EQ(scheme.primary, TandrelColors::Accent);
    EXPECT_EQ(scheme.onPrimary, 0xFFFFFFFFu);
    EXPECT_EQ(scheme.surface, 0xFFFFFFFFu) << "the grey surface is used only where a component names it";
    EXPECT_EQ(scheme.outline, TandrelColors::Border);
    // The tint follows the primary colour, so a change of accent must reach both.
    EXPECT_EQ(scheme.surfaceTint, scheme.primary);
    EXPECT_EQ(scheme.onSurfaceVariant, TandrelColors::Secondary);
}

} // namespace
} // namespace tandrel::ui
