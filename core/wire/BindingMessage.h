#pragma once

#include "wire/FieldTable.h"
#include "wire/Msg.h"
#include "wire/RecordValue.h"
#include "wire/TransferBinding.h"

#include <cstdint>
#include <utility>

namespace tandrel::wire {

// A transfer message that carries nothing but the binding of its transfer; the messages of this
// shape differ only in their type code. Any valid binding is accepted.
template <std::uint8_t kCode>
class BindingMessage final : public TransferControl, public EqualByFields<BindingMessage<kCode>> {
public:
    static constexpr std::uint8_t kTypeCode = kCode;

    explicit BindingMessage(TransferBinding binding) : binding_(std::move(binding)) {}

    const TransferBinding& binding() const noexcept { return binding_; }
    std::uint8_t typeCode() const noexcept override { return kTypeCode; }

private:
    TransferBinding binding_;
};

template <std::uint8_t kCode>
inline constexpr auto kFields<BindingMessage<kCode>> =
    fields(required<Record<TransferBinding>>("binding", &BindingMessage<kCode>::binding));

} // namespace tandrel::wire

template <std::uint8_t kCode>
struct std::hash<tandrel::wire::BindingMessage<kCode>>
    : tandrel::wire::FieldHash<tandrel::wire::BindingMessage<kCode>> {};
