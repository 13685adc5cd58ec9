#pragma once

#include <optional>
#include <string>
#include <string_view>

// A computer's pairing link hands the app from the general mode to the computer mode, which reads
// the link again to pair: Qt-free, so that what goes over can be checked against that reading.
namespace tandrel::ios {

// The link the computer mode gets for a typed, scanned or opened `text`: a pairing link as
// `ConnectionTarget::parse` takes it, without the white space around it. None for any other text,
// which the general mode keeps (or refuses).
std::optional<std::string> computerModeLink(std::string_view text);

} // namespace tandrel::ios
