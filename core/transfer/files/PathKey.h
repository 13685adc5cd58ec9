#pragma once

#include <string>
#include <string_view>

namespace tandrel::transfer {

// The form under which two received names count as one: Unicode Normalization Form C, then the
// locale-independent lower case. Names that differ only in letter case, or in composed against
// decomposed accents, share a key, since many file systems would put them in one place.
std::string pathKey(std::string_view path);

} // namespace tandrel::transfer
