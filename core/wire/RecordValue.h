#pragma once

// Value semantics from a record's field table: two records are equal when every declared field is
// equal, and they hash over the same fields, so equality and hashing can never disagree.

#include "runtime/Hashing.h"
#include "wire/FieldTable.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

namespace tandrel::wire {

template <class T>
concept DeclaredRecord = !std::is_same_v<std::decay_t<decltype(kFields<T>)>, NoFieldTable>;

namespace detail {

template <class V> struct IsVector : std::false_type {};
template <class E> struct IsVector<std::vector<E>> : std::true_type {};
template <class V> struct IsOptional : std::false_type {};
template <class E> struct IsOptional<std::optional<E>> : std::true_type {};

template <class V> std::size_t hashValue(const V& value);

template <class T> std::size_t hashFields(const T& record) {
    return std::apply(
        [&](const auto&... field) {
            std::size_t seed = 0;
            ((seed = runtime::hashCombine(seed, hashValue(std::invoke(field.get, record)))), ...);
            return seed;
        },
        kFields<T>.fields);
}

template <class V> std::size_t hashValue(const V& value) {
    if constexpr (std::is_same_v<V, std::vector<std::uint8_t>>) {
        return std::hash<std::string_view>{}(
            std::string_view(reinterpret_cast<const char*>(value.data()), value.size()));
    } else if constexpr (IsVector<V>::value) {
        std::size_t seed = value.size();
        for (const auto& element : value) {
            seed = runtime::hashCombine(seed, hashValue(element));
        }
        return seed;
    } else if constexpr (IsOptional<V>::value) {
        return value ? runtime::hashCombine(std::size_t{1}, hashValue(*value)) : 0;
    } else if constexpr (DeclaredRecord<V>) {
        return hashFields(value);
    } else {
        return std::hash<V>{}(value);
    }
}

} // namespace detail

// Field by field, lists element by element and in order, byte arrays by content.
template <DeclaredRecord T> bool fieldsEqual(const T& a, const T& b) {
    return std::apply(
        [&](const auto&... field) { return ((std::invoke(field.get, a) == std::invoke(field.get, b)) && ...); },
        kFields<T>.fields);
}

// Gives a record `==` by fieldsEqual: `class X final : public Msg, public EqualByFields<X>`. The
// operator is made only where it is used, after the record's field table is declared.
template <class T> struct EqualByFields {
    friend bool operator==(const T& a, const T& b) { return fieldsEqual(a, b); }
};

// The hash that goes with fieldsEqual: `template <> struct std::hash<X> : wire::FieldHash<X> {};`.
template <DeclaredRecord T> struct FieldHash {
    std::size_t operator()(const T& record) const noexcept { return detail::hashFields(record); }
};

} // namespace tandrel::wire
