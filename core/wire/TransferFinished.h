/*
 * Joins a binding and a list of item results in one message, and declares the field table that
 * drives its encoding, decoding, equality and hash. The constructor adds no checks, so an empty
 * list or a repeated entry is accepted here.
 */
#pragma once

#include "transfer/model/TransferItemResult.h"
#include "wire/FieldTable.h"
#include "wire/Msg.h"
#include "wire/RecordValue.h"
#include "wire/TransferBinding.h"
#include "wire/TransferRecordFields.h"

#include <cstdint>
#include <utility>
#include <vector>

namespace tandrel::wire {

// The receiving device's final result of every manifest entry, which closes the data phase.
class TransferFinished final : public TransferControl, public EqualByFields<TransferFinished> {
public:
    static constexpr std::uint8_t kTypeCode = 0x25;

    TransferFinished(TransferBinding binding, std::vector<transfer::TransferItemResult> items)
        : binding_(std::move(binding)), items_(std::move(items)) {}

    const TransferBinding& binding() const noexcept { return binding_; }
    const std::vector<transfer::TransferItemResult>& items() const noexcept { return items_; }
    // Callable only on a non-const rvalue, as in std::move(message).takeItems(), and hands over
    // the list without copying its elements. A message from MsgCodec::decode is shared as const,
    // so its items must be read through items().
    std::vector<transfer::TransferItemResult> takeItems() && noexcept { return std::move(items_); }
    std::uint8_t typeCode() const noexcept override { return kTypeCode; }

private:
    TransferBinding binding_;
    std::vector<transfer::TransferItemResult> items_;
};

// Both keys are required: a list without results is written as an empty list, not left out.
template <>
inline constexpr auto kFields<TransferFinished> =
    fields(required<Record<TransferBinding>>("binding", &TransferFinished::binding),
           required<ListOf<Record<transfer::TransferItemResult>>>("items", &TransferFinished::items));

} // namespace tandrel::wire

template <>
struct std::hash<tandrel::wire::TransferFinished> : tandrel::wire::FieldHash<tandrel::wire::TransferFinished> {};
