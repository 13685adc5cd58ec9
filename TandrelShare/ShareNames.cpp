/*
 * Turns a sharer's name into one that can be stored, and decides whether a text counts as a link.
 * safeName replaces, trims and then cuts, in that order, and takes the fallback when nothing
 * usable is left. isLinkText looks at the characters first and only then at the scheme and the
 * URL. Both work on code points, so surrogate pairs stay whole, and both share isShareWhiteSpace.
 */
#include "TandrelShare/ShareNames.h"

#include <QChar>
#include <QTextBoundaryFinder>
#include <QUrl>

namespace tandrel::share {

namespace {

constexpr qsizetype kMaxNameBytes = 220;
const QString kFallbackName = QStringLiteral("Dosya");

// The C1 controls (U+0080..U+009F) go too: the app refuses a draft whose names hold one, and a
// refused draft would stay in the drafts root and stop the app from reading any other draft.
bool mappedToUnderscore(char32_t c) noexcept {
    return c <= 0x1F || (c >= 0x7F && c <= 0x9F) || c == U'/' || c == U'\\';
}

QString mapScalars(const QString& name) {
    QString mapped;
    mapped.reserve(name.size());
    for (char32_t c : name.toUcs4()) {
        if (mappedToUnderscore(c)) {
            mapped.append(QLatin1Char('_'));
        } else {
            const char32_t one[] = {c};
            mapped.append(QString::fromUcs4(one, 1));
        }
    }
    return mapped;
}

QString trimmed(const QString& text) {
    const QList<uint> scalars = text.toUcs4();
    qsizetype begin = 0;
    qsizetype end = scalars.size();
    // The bound stops a name made only of white space from running past its end; it becomes empty.
    while (begin < end && isShareWhiteSpace(scalars[begin])) {
        ++begin;
    }
    while (end > begin && isShareWhiteSpace(scalars[end - 1])) {
        --end;
    }
    return QString::fromUcs4(reinterpret_cast<const char32_t*>(scalars.constData()) + begin, end - begin);
}

// Whole grapheme clusters from the start while the UTF-8 byte count stays within the limit.
QString cutToBytes(const QString& text, qsizetype limit) {
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    qsizetype bytes = 0;
    while (true) {
        const qsizetype next = finder.toNextBoundary();
        if (next < 0) {
            break;
        }
        // With 219 bytes taken, a following "é" of 2 bytes would make 221, so at a limit of 220
        // the result stays at 219. A first cluster larger than the limit gives an empty text.
        const qsizetype clusterBytes = text.mid(start, next - start).toUtf8().size();
        if (bytes + clusterBytes > limit) {
            break;
        }
        bytes += clusterBytes;
        start = next;
    }
    return text.left(start);
}

bool hasScheme(const QString& text) {
    // RFC 3986: scheme = ALPHA *( ALPHA / DIGIT / "+" / "-" / "." ) followed by ":".
    const qsizetype colon = text.indexOf(QLatin1Char(':'));
    // Covers both a missing colon (-1) and an empty scheme such as ":x" (0).
    if (colon <= 0) {
        return false;
    }
    for (qsizetype i = 0; i < colon; ++i) {
        const char16_t c = text[i].unicode();
        const bool alpha = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
        const bool other = (c >= u'0' && c <= u'9') || c == u'+' || c == u'-' || c == u'.';
        if (!alpha && (i == 0 || !other)) {
            return false;
        }
    }
    return true;
}

} // namespace

bool isShareWhiteSpace(char32_t c) noexcept {
    if ((c >= 0x09 && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029) {
        return true;
    }
    // This takes in U+00A0 and U+3000 but not the zero-width U+200B, a format character: links
    // refuse it through their own test, names keep it.
    return QChar::category(c) == QChar::Separator_Space;
}

QString safeName(const QString& name) {
    // Replacing comes before trimming, so a leading tab turns into "_" and stays, while spaces at
    // the ends go: a tab followed by "a " gives "_a".
    const QString cut = cutToBytes(trimmed(mapScalars(name)), kMaxNameBytes);
    if (cut.isEmpty() || cut == QLatin1String(".") || cut == QLatin1String("..")) {
        return kFallbackName;
    }
    return cut;
}

bool isLinkText(const QString& text) {
    // Must come before the QUrl test, since TolerantMode accepts and corrects text such as stray
    // spaces.
    for (char32_t c : text.toUcs4()) {
        const QChar::Category category = QChar::category(c);
        if (isShareWhiteSpace(c) || category == QChar::Other_Control || category == QChar::Other_Format) {
            return false;
        }
    }
    return hasScheme(text) && QUrl(text, QUrl::TolerantMode).isValid();
}

} // namespace tandrel::share
