#pragma once

#include "wire/FieldTable.h"
#include "wire/Msg.h"
#include "wire/RecordValue.h"
#include "wire/TransferBinding.h"
#include "wire/TransferEntryState.h"

#include <cstdint>
#include <utility>
#include <vector>

namespace tandrel::wire {

// The receiving device's plan for the data phase: what it already holds of each manifest entry.
// Checks nothing of its own; whether the states fit the manifest is the data phase's check.
class TransferReady final : public TransferControl, public EqualByFields<TransferReady> {
public:
    static constexpr std::uint8_t kTypeCode = 0x24;

    TransferReady(TransferBinding binding, std::vector<TransferEntryState> items)
        : binding_(std::move(binding)), items_(std::move(items)) {}

    const TransferBinding& binding() const noexcept { return binding_; }
    const std::vector<TransferEntryState>& items() const noexcept { return items_; }
    std::uint8_t typeCode() const noexcept override { return kTypeCode; }

private:
    TransferBinding binding_;
    std::vector<TransferEntryState> items_;
};

template <>
inline constexpr auto
    kFields<TransferReady> = fields(required<Record<TransferBinding>>("binding", &TransferReady::binding),
                                    required<ListOf<Record<TransferEntryState>>>("items", &TransferReady::items));

} // namespace tandrel::wire

template <> struct std::hash<tandrel::wire::TransferReady> : tandrel::wire::FieldHash<tandrel::wire::TransferReady> {};
