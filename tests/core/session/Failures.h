#pragma once

#include "wire/Msg.h"

#include <cstdint>
#include <exception>
#include <string>

namespace tandrel::session::testing {

// What a call threw, or null.
template <class Call> std::exception_ptr failureOf(Call&& call) {
    try {
        call();
    } catch (...) {
        return std::current_exception();
    }
    return nullptr;
}

inline std::string messageOf(std::exception_ptr failure) {
    if (!failure) {
        return "no failure";
    }
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& e) {
        return e.what();
    }
}

// A transfer-control message of the tests' own, refused by a version-1 session before encoding.
class FakeTransferControl final : public wire::TransferControl {
public:
    std::uint8_t typeCode() const noexcept override { return 0x20; }
};

} // namespace tandrel::session::testing
