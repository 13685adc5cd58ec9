/*
 * A message that carries only the key of the item it concerns, together with the field table and
 * the hash support declared for its type.
 */
#pragma once

#include "wire/FieldTable.h"
#include "wire/Msg.h"
#include "wire/RecordValue.h"

#include <cstdint>
#include <string>
#include <utility>

namespace tandrel::wire {

// The sender gives an item up part-way because reading it failed.
class AssetAbort final : public Msg, public EqualByFields<AssetAbort> {
public:
    static constexpr std::uint8_t kTypeCode = 0x09;

    explicit AssetAbort(std::string sourceKey) : sourceKey_(std::move(sourceKey)) {}

    const std::string& sourceKey() const noexcept { return sourceKey_; }
    std::uint8_t typeCode() const noexcept override { return kTypeCode; }

private:
    std::string sourceKey_;
};

// Pairs the field's name with the accessor that supplies its value; a new field needs an entry
// here too.
template <> inline constexpr auto kFields<AssetAbort> = fields(required<Text>("sourceKey", &AssetAbort::sourceKey));

} // namespace tandrel::wire

template <> struct std::hash<tandrel::wire::AssetAbort> : tandrel::wire::FieldHash<tandrel::wire::AssetAbort> {};
