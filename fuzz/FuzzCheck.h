#pragma once

#include "runtime/Failure.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string_view>

namespace tandrel::fuzz {

// A broken property stops the run: libFuzzer keeps the input that broke it as a crash.
[[noreturn]] inline void fail(std::string_view property, std::string_view detail = {}) {
    std::fprintf(stderr, "property broken: %.*s%s%.*s\n", static_cast<int>(property.size()), property.data(),
                 detail.empty() ? "" : ": ", static_cast<int>(detail.size()), detail.data());
    std::abort();
}

inline void require(bool holds, std::string_view property, std::string_view detail = {}) {
    if (!holds) {
        fail(property, detail);
    }
}

// A failure of the system that a property does not allow, named by its type and message.
[[noreturn]] inline void unexpected(std::string_view where, const runtime::Failure& failure) {
    std::fprintf(stderr, "%.*s raised %.*s: %s\n", static_cast<int>(where.size()), where.data(),
                 static_cast<int>(failure.typeName().size()), failure.typeName().data(), failure.what());
    std::abort();
}

inline std::span<const std::uint8_t> bytesOf(const std::uint8_t* data, std::size_t size) noexcept {
    return {data, size};
}

inline std::string_view textOf(const std::uint8_t* data, std::size_t size) noexcept {
    return {reinterpret_cast<const char*>(data), size};
}

} // namespace tandrel::fuzz
