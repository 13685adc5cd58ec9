#pragma once

#include "runtime/Failure.h"

#include <array>
#include <cstddef>
#include <ostream>
#include <string_view>

namespace tandrel::transfer {

// Upper-case names of an enumeration, in declaration order: the form the store and the wire use.
// Each enumeration specialises this with `kNames` and a fixed `kUnknown` message for failed lookups.
template <class E> struct EnumNames;

template <class E>
concept NamedEnum = requires {
    EnumNames<E>::kNames;
    EnumNames<E>::kUnknown;
};

template <NamedEnum E> constexpr std::string_view nameOf(E value) noexcept {
    return EnumNames<E>::kNames[static_cast<std::size_t>(value)];
}

// Whether a value may go to a peer. An enumeration lists the values that only this device sets, and
// that the wire therefore neither writes nor reads, in `kLocalOnly`.
template <NamedEnum E> constexpr bool travels(E value) noexcept {
    if constexpr (requires { EnumNames<E>::kLocalOnly; }) {
        for (const E local : EnumNames<E>::kLocalOnly) {
            if (local == value) {
                return false;
            }
        }
    }
    return true;
}

// Every value in declaration order.
template <NamedEnum E> constexpr auto enumValues() noexcept {
    constexpr std::size_t n = EnumNames<E>::kNames.size();
    std::array<E, n> values{};
    for (std::size_t i = 0; i < n; ++i) {
        values[i] = static_cast<E>(i);
    }
    return values;
}

// Lookup by exact upper-case name; an unknown name is an argument error that never repeats the input.
template <NamedEnum E> E valueOf(std::string_view name) {
    const auto& names = EnumNames<E>::kNames;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (names[i] == name) {
            return static_cast<E>(i);
        }
    }
    throw runtime::ArgumentError(std::string(EnumNames<E>::kUnknown));
}

template <NamedEnum E> std::ostream& operator<<(std::ostream& out, E value) {
    return out << nameOf(value);
}

} // namespace tandrel::transfer
