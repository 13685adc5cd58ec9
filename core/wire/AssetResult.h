/*
 * A message that pairs an item's key with the status the receiver reached for it, together with
 * the field table and the hash support declared for its type.
 */
#pragma once

#include "wire/AssetStatus.h"
#include "wire/FieldTable.h"
#include "wire/Msg.h"
#include "wire/RecordValue.h"

#include <cstdint>
#include <string>
#include <utility>

namespace tandrel::wire {

// The receiver's verdict on the item whose terminator it just read.
class AssetResult final : public Msg, public EqualByFields<AssetResult> {
public:
    static constexpr std::uint8_t kTypeCode = 0x0A;

    AssetResult(std::string sourceKey, AssetStatus status) : sourceKey_(std::move(sourceKey)), status_(status) {}

    const std::string& sourceKey() const noexcept { return sourceKey_; }
    AssetStatus status() const noexcept { return status_; }
    std::uint8_t typeCode() const noexcept override { return kTypeCode; }

private:
    std::string sourceKey_;
    AssetStatus status_;
};

// kAssetStatusNames holds its names in the order of the AssetStatus enumerators, so a new or moved
// status has to change both.
template <>
inline constexpr auto
    kFields<AssetResult> = fields(required<Text>("sourceKey", &AssetResult::sourceKey),
                                  required<Enum<AssetStatus, kAssetStatusNames>>("status", &AssetResult::status));

} // namespace tandrel::wire

template <> struct std::hash<tandrel::wire::AssetResult> : tandrel::wire::FieldHash<tandrel::wire::AssetResult> {};
