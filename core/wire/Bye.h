#pragma once

#include "wire/FieldTable.h"
#include "wire/Msg.h"

#include <cstdint>
#include <memory>

namespace tandrel::wire {

// The orderly last message of an exchange. There is exactly one; decoding yields it.
class Bye final : public Msg {
public:
    static constexpr std::uint8_t kTypeCode = 0x0C;

    static const std::shared_ptr<const Bye>& instance();

    std::uint8_t typeCode() const noexcept override { return kTypeCode; }

private:
    Bye() = default;
};

template <> inline constexpr auto kFields<Bye> = fields();

} // namespace tandrel::wire
