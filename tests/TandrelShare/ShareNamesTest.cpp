/*
 * Checks two string rules without touching files: safeName turns a proposed name into one that can
 * be stored, and isLinkText decides whether a text may be kept as a link. The rows for safeName
 * also pin the order of its steps, which are mapping, trimming, then cutting, with Dosya in place
 * of an unusable result.
 */
#include "TandrelShare/ShareNames.h"

#include <gtest/gtest.h>

namespace tandrel::share {
namespace {

TEST(ShareNamesTest, SafeNameMapsTrimsAndCuts) {
    struct Row {
        const char* name;
        QString input;
        QString expected;
    };
    // With 219 bytes used, one is free. The two-byte "ç" would make 221 and is dropped whole, and
    // in "çab" the "a" that would still fit is not taken either, so the result is always a prefix.
    const QString ascii219(219, QLatin1Char('a'));
    const QString ascii300(300, QLatin1Char('b'));
    // Order matters in several rows. Tabs become underscores before trimming, so "\tad\t" gives
    // "_ad_" and not "ad". After 218 letters an "e" alone would fit, but with its two-byte accent
    // it needs 221 bytes, so both go. The cut comes last and is not followed by another trim, so
    // 219 letters and " x" end in a space.
    const Row rows[] = {
        {"plain name kept", QStringLiteral("Rapor 2024.pdf"), QStringLiteral("Rapor 2024.pdf")},
        {"slashes and backslashes", QStringLiteral("a/b\\c"), QStringLiteral("a_b_c")},
        {"controls and delete", QStringLiteral("a") + QChar(0) + QStringLiteral("b\x1f") + QChar(0x7f),
         QStringLiteral("a_b__")},
        {"tab at both ends mapped before trimming", QStringLiteral("\tad\t"), QStringLiteral("_ad_")},
        {"spaces and separators trimmed", QStringLiteral(" \u00a0\u2028ad\u3000\u2029 "), QStringLiteral("ad")},
        {"inner spaces kept", QStringLiteral("a  b"), QStringLiteral("a  b")},
        {"C1 controls, which the app refuses", QStringLiteral("a\u0085b\u0090\u009f\u00a0c"),
         QStringLiteral("a_b__\u00a0c")},
        {"next line at the ends is mapped, not trimmed", QStringLiteral("\u0085ad\u0085"), QStringLiteral("_ad_")},
        {"empty", QString(), QStringLiteral("Dosya")},
        {"only spaces", QStringLiteral("   "), QStringLiteral("Dosya")},
        {"dot", QStringLiteral("."), QStringLiteral("Dosya")},
        {"dot dot", QStringLiteral(".."), QStringLiteral("Dosya")},
        {"dot dot in spaces", QStringLiteral("  ..  "), QStringLiteral("Dosya")},
        {"three dots kept", QStringLiteral("..."), QStringLiteral("...")},
        {"219 bytes and a two-byte letter", ascii219 + QStringLiteral("ç"), ascii219},
        {"300 bytes cut to 220", ascii300, ascii300.left(220)},
        {"cut stops at the first character that does not fit", ascii219 + QStringLiteral("çab"), ascii219},
        {"cut never splits a cluster", QString(218, QLatin1Char('c')) + QStringLiteral("e\u0301"),
         QString(218, QLatin1Char('c'))},
        {"trimming comes before the cut", QString(219, QLatin1Char('d')) + QStringLiteral(" x"),
         QString(219, QLatin1Char('d')) + QLatin1Char(' ')},
        {"emoji beyond the basic plane", QStringLiteral("😀.txt"), QStringLiteral("😀.txt")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const QString stored = safeName(row.input);
        EXPECT_EQ(stored, row.expected);
        // The limit counts UTF-8 bytes, not QChars, so it has to be measured after the conversion.
        EXPECT_LE(stored.toUtf8().size(), 220);
    }
}

TEST(ShareNamesTest, LinkTextNeedsSchemeAndNoSpaceOrControl) {
    struct Row {
        const char* name;
        QString text;
        bool valid;
    };
    // The part before the colon must start with a letter and may go on with digits, plus, minus
    // and dot. Non-ASCII letters pass, but spaces, controls and invisible format characters do
    // not, wherever they stand. A regular expression ending in $ also matches before a final line
    // feed, so that row catches a check that relies on it.
    const Row rows[] = {
        {"web address", QStringLiteral("https://example.com/a?b=c#d"), true},
        {"other scheme", QStringLiteral("mailto:ada@example.com"), true},
        {"custom scheme", QStringLiteral("tandrel+x-1.0:payload"), true},
        {"non-ASCII kept", QStringLiteral("https://örnek.com.tr/çağrı"), true},
        {"no scheme", QStringLiteral("example.com/path"), false},
        {"empty", QString(), false},
        {"scheme starting with a digit", QStringLiteral("1http://example.com"), false},
        {"colon first", QStringLiteral(":nothing"), false},
        {"space", QStringLiteral("https://example.com/a b"), false},
        {"tab", QStringLiteral("https://example.com/\t"), false},
        {"line feed at the end", QStringLiteral("https://example.com/\n"), false},
        {"no-break space", QStringLiteral("https://example.com/\u00a0"), false},
        {"line separator", QStringLiteral("https://example.com/\u2028"), false},
        {"next line", QStringLiteral("https://example.com/\u0085"), false},
        {"delete", QStringLiteral("https://example.com/") + QChar(0x7f), false},
        {"format character", QStringLiteral("https://example.com/\u200b"), false},
        {"bidirectional override", QStringLiteral("https://example.com/\u202e"), false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(isLinkText(row.text), row.valid);
    }
}

} // namespace
} // namespace tandrel::share
