#pragma once

#include "transfer/model/TransferRejection.h"
#include "wire/FieldTable.h"
#include "wire/Msg.h"
#include "wire/RecordValue.h"
#include "wire/TransferBinding.h"
#include "wire/TransferRecordFields.h"

#include <cstdint>
#include <optional>
#include <utility>

namespace tandrel::wire {

// The sender's answer to a resume request, with the request's binding unchanged: no rejection
// means that the resume was accepted.
class TransferResumeReply final : public TransferControl, public EqualByFields<TransferResumeReply> {
public:
    static constexpr std::uint8_t kTypeCode = 0x28;

    explicit TransferResumeReply(TransferBinding binding,
                                 std::optional<transfer::TransferRejection> rejection = std::nullopt)
        : binding_(std::move(binding)), rejection_(rejection) {}

    const TransferBinding& binding() const noexcept { return binding_; }
    std::optional<transfer::TransferRejection> rejection() const noexcept { return rejection_; }
    std::uint8_t typeCode() const noexcept override { return kTypeCode; }

private:
    TransferBinding binding_;
    std::optional<transfer::TransferRejection> rejection_;
};

// An accepted reply writes "rejection" as null; a body without the key reads as accepted too.
template <>
inline constexpr auto kFields<TransferResumeReply> = fields(
    required<Record<TransferBinding>>("binding", &TransferResumeReply::binding),
    defaulted<Optional<TransferEnum<transfer::TransferRejection>>>("rejection", &TransferResumeReply::rejection));

} // namespace tandrel::wire

template <>
struct std::hash<tandrel::wire::TransferResumeReply> : tandrel::wire::FieldHash<tandrel::wire::TransferResumeReply> {};
