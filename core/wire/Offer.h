#pragma once

#include "wire/AssetMeta.h"
#include "wire/FieldTable.h"
#include "wire/Msg.h"
#include "wire/RecordValue.h"

#include <cstdint>
#include <utility>
#include <vector>

namespace tandrel::wire {

// One batch of assets offered on the older asset stream; any length, the empty batch too.
class Offer final : public Msg, public EqualByFields<Offer> {
public:
    static constexpr std::uint8_t kTypeCode = 0x05;

    explicit Offer(std::vector<AssetMeta> batch) : batch_(std::move(batch)) {}

    const std::vector<AssetMeta>& batch() const noexcept { return batch_; }
    std::uint8_t typeCode() const noexcept override { return kTypeCode; }

private:
    std::vector<AssetMeta> batch_;
};

template <> inline constexpr auto kFields<Offer> = fields(required<ListOf<Record<AssetMeta>>>("batch", &Offer::batch));

} // namespace tandrel::wire

template <> struct std::hash<tandrel::wire::Offer> : tandrel::wire::FieldHash<tandrel::wire::Offer> {};
