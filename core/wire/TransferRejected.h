/*
 * Pairs a transfer binding with the reason for its refusal in one wire message that has no
 * setters. The field table maps the keys "binding" and "reason" to the two getters, so a new field
 * needs an entry there to travel.
 */
#pragma once

#include "transfer/model/TransferRejection.h"
#include "wire/FieldTable.h"
#include "wire/Msg.h"
#include "wire/RecordValue.h"
#include "wire/TransferBinding.h"
#include "wire/TransferRecordFields.h"

#include <cstdint>
#include <utility>

namespace tandrel::wire {

// The receiver refuses the transfer that the binding names; every reason is accepted.
class TransferRejected final : public TransferControl, public EqualByFields<TransferRejected> {
public:
    static constexpr std::uint8_t kTypeCode = 0x22;

    TransferRejected(TransferBinding binding, transfer::TransferRejection reason)
        : binding_(std::move(binding)), reason_(reason) {}

    const TransferBinding& binding() const noexcept { return binding_; }
    transfer::TransferRejection reason() const noexcept { return reason_; }
    std::uint8_t typeCode() const noexcept override { return kTypeCode; }

private:
    TransferBinding binding_;
    transfer::TransferRejection reason_;
};

// Both keys are required. A local-only reason can be put in a message, but TransferEnum throws
// PROTOCOL_ERROR when it is written.
template <>
inline constexpr auto kFields<TransferRejected> =
    fields(required<Record<TransferBinding>>("binding", &TransferRejected::binding),
           required<TransferEnum<transfer::TransferRejection>>("reason", &TransferRejected::reason));

} // namespace tandrel::wire

template <>
struct std::hash<tandrel::wire::TransferRejected> : tandrel::wire::FieldHash<tandrel::wire::TransferRejected> {};
