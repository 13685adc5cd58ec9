#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

// The numeric host text of a socket address in this platform's layout: an IPv4 address in
// dotted form, an IPv6 address without brackets, a scoped one followed by "%" and its
// interface. None for an address shorter than the generic socket address, of a family other
// than IPv4 and IPv6, or one that the conversion refuses.
namespace tandrel::platform {

std::optional<std::string> numericHost(std::span<const std::uint8_t> address);

} // namespace tandrel::platform
