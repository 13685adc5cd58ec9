#pragma once

#include "wire/FieldTable.h"
#include "wire/Msg.h"

#include <cstdint>
#include <utility>
#include <vector>

namespace tandrel::wire {

// Opens a session: the protocol versions that the initiator offers, unchecked (any order,
// duplicates, empty), each given its plain meaning by `negotiate`.
class Hello final : public Msg {
public:
    static constexpr std::uint8_t kTypeCode = 0x01;

    explicit Hello(std::vector<std::int32_t> versions) : versions_(std::move(versions)) {}

    const std::vector<std::int32_t>& versions() const noexcept { return versions_; }
    std::uint8_t typeCode() const noexcept override { return kTypeCode; }

    friend bool operator==(const Hello& a, const Hello& b) noexcept { return a.versions_ == b.versions_; }

private:
    std::vector<std::int32_t> versions_;
};

template <> inline constexpr auto kFields<Hello> = fields(required<ListOf<Int32>>("versions", &Hello::versions));

} // namespace tandrel::wire
