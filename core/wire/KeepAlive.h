#pragma once

#include "wire/FieldTable.h"
#include "wire/Msg.h"

#include <cstdint>
#include <memory>

namespace tandrel::wire {

// Keeps a quiet session from timing out. There is exactly one; decoding yields it.
class KeepAlive final : public Msg {
public:
    static constexpr std::uint8_t kTypeCode = 0x0B;

    static const std::shared_ptr<const KeepAlive>& instance();

    std::uint8_t typeCode() const noexcept override { return kTypeCode; }

private:
    KeepAlive() = default;
};

template <> inline constexpr auto kFields<KeepAlive> = fields();

} // namespace tandrel::wire
