#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <variant>

namespace tandrel::store {

// One value bound to a placeholder for one run of a statement. It views the caller's text and
// bytes, which must outlive the run; an absent value binds as NULL.
class SqlArgument {
public:
    using Value = std::variant<std::monostate, std::int64_t, std::string_view, std::span<const std::uint8_t>>;

    SqlArgument(std::nullopt_t) {}
    SqlArgument(std::int64_t value) : value_(value) {}
    SqlArgument(std::string_view value) : value_(value) {}
    SqlArgument(std::span<const std::uint8_t> value) : value_(value) {}
    template <class T> SqlArgument(const std::optional<T>& value) {
        if (value) {
            *this = SqlArgument(*value);
        }
    }

    // A truth value binds as the integer 1 or 0.
    static SqlArgument boolean(bool value) { return SqlArgument(std::int64_t{value ? 1 : 0}); }

    const Value& value() const noexcept { return value_; }

private:
    Value value_;
};

} // namespace tandrel::store
