#pragma once

#include "wire/Decision.h"
#include "wire/FieldTable.h"
#include "wire/Msg.h"
#include "wire/RecordValue.h"

#include <cstdint>
#include <utility>
#include <vector>

namespace tandrel::wire {

// The receiver's decisions on one offered batch, meant to follow the batch's order; the sender
// checks that they do. This system only ever receives it.
class OfferReply final : public Msg, public EqualByFields<OfferReply> {
public:
    static constexpr std::uint8_t kTypeCode = 0x06;

    explicit OfferReply(std::vector<Decision> items) : items_(std::move(items)) {}

    const std::vector<Decision>& items() const noexcept { return items_; }
    std::uint8_t typeCode() const noexcept override { return kTypeCode; }

private:
    std::vector<Decision> items_;
};

template <>
inline constexpr auto kFields<OfferReply> = fields(required<ListOf<Record<Decision>>>("items", &OfferReply::items));

} // namespace tandrel::wire

template <> struct std::hash<tandrel::wire::OfferReply> : tandrel::wire::FieldHash<tandrel::wire::OfferReply> {};
