#pragma once

#include <cstddef>
#include <functional>
#include <optional>

namespace tandrel::runtime {

// Folds one more field into a record's hash (the boost mixing step, widened to 64 bits).
template <class T> std::size_t hashCombine(std::size_t seed, const T& value) {
    const std::size_t h = std::hash<T>{}(value);
    return seed ^ (h + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2));
}

} // namespace tandrel::runtime
