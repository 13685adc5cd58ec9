#pragma once

#include "wire/ErrorCode.h"
#include "wire/FieldTable.h"
#include "wire/Msg.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

namespace tandrel::wire {

// Tells the peer that the session is being ended, and why. This system always sends it without
// a detail; receivers read only the code.
class Error final : public Msg {
public:
    static constexpr std::uint8_t kTypeCode = 0x0D;

    explicit Error(ErrorCode code, std::optional<std::string> detail = std::nullopt)
        : code_(code), detail_(std::move(detail)) {}

    ErrorCode code() const noexcept { return code_; }
    const std::optional<std::string>& detail() const noexcept { return detail_; }
    std::uint8_t typeCode() const noexcept override { return kTypeCode; }

    friend bool operator==(const Error& a, const Error& b) noexcept {
        return a.code_ == b.code_ && a.detail_ == b.detail_;
    }

private:
    ErrorCode code_;
    std::optional<std::string> detail_;
};

template <>
inline constexpr auto kFields<Error> = fields(required<Enum<ErrorCode, kErrorCodeNames>>("code", &Error::code),
                                              defaulted<Optional<Text>>("detail", &Error::detail));

} // namespace tandrel::wire
