#pragma once

#include <QString>

namespace tandrel::share {

// The white space and line breaks that are trimmed from names and refused in links: the space
// separators (Zs), U+2028, U+2029, U+0009..U+000D and U+0085.
bool isShareWhiteSpace(char32_t c) noexcept;

// The name under which a shared file or folder is stored: never empty, "." or "..", at most 220
// bytes of UTF-8 cut at a character boundary, free of "/", "\" and the controls U+0000..U+001F and
// U+007F..U+009F.
QString safeName(const QString& name);

// A link must carry a scheme and hold no white space, line break, control or format character.
bool isLinkText(const QString& text);

} // namespace tandrel::share
