/*
 * Carries a single chosen version number as an immutable message: the constructor stores the
 * number as given, with no range check, and the field table at the end ties the name "version" to
 * the accessor that reads it.
 */
#pragma once

#include "wire/FieldTable.h"
#include "wire/Msg.h"

#include <cstdint>

namespace tandrel::wire {

// The responder's answer to Hello: the version it chose.
class HelloAck final : public Msg {
public:
    static constexpr std::uint8_t kTypeCode = 0x02;

    explicit HelloAck(std::int32_t version) noexcept : version_(version) {}

    std::int32_t version() const noexcept { return version_; }
    std::uint8_t typeCode() const noexcept override { return kTypeCode; }

    friend bool operator==(const HelloAck& a, const HelloAck& b) noexcept { return a.version_ == b.version_; }

private:
    std::int32_t version_;
};

template <> inline constexpr auto kFields<HelloAck> = fields(required<Int32>("version", &HelloAck::version));

} // namespace tandrel::wire
