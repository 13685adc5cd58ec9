#include "desktop/general/ComputerModeLink.h"

#include "device/ConnectionTarget.h"
#include "runtime/Text.h"

#include <exception>

namespace tandrel::ios {

std::optional<std::string> computerModeLink(std::string_view text) {
    try {
        if (device::ConnectionTarget::parse(text).as<device::ConnectionTarget::LegacyQr>() == nullptr) {
            return std::nullopt;
        }
    } catch (const std::exception&) {
        return std::nullopt;
    }
    // What the parse read: the computer mode's own reading takes no blanks around a link.
    return std::string(runtime::trimWhiteSpace(text));
}

} // namespace tandrel::ios
