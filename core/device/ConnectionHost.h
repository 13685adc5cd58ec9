#pragma once

#include <string_view>

namespace tandrel::device {

// The host rule of every direct connection target: an IPv6 address (with an optional zone of
// letters, digits, "_", "." and "-"), a dotted IPv4 address, or a DNS name of LDH labels; at most
// 253 UTF-16 code units and no white space, control character or URI delimiter.
bool validConnectionHost(std::string_view host);

// Exactly four dot-separated parts, each the canonical decimal text of 0 to 255.
bool ipv4(std::string_view text);

} // namespace tandrel::device
