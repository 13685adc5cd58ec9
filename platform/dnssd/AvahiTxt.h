#pragma once

#include "platform/dnssd/DnsSdTypes.h"

#include <optional>

struct AvahiStringList;

// TXT records to and from Avahi's string lists.
namespace tandrel::platform {

// The longest key=value string of a TXT record: one length byte holds its size.
inline constexpr std::size_t kMaxTxtStringBytes = 255;

// A list whose wire order is the record's order; none for a record that a TXT record cannot
// carry (an empty key, a key holding "=", a string over 255 bytes). The caller frees the list.
std::optional<AvahiStringList*> toAvahiStringList(const TxtRecord& txt);

// The record a received list holds, in wire order. A key given twice keeps its first value (later ones
// are ignored, as DNS-SD asks); a string without "=" is a key with an empty value; empty
// strings and empty keys are skipped.
TxtRecord fromAvahiStringList(const AvahiStringList* list);

} // namespace tandrel::platform
