#pragma once

#include "runtime/Failure.h"

#include <string_view>

namespace tandrel::store {

// A failure reported by SQLite: a constraint, a full disk, a file that cannot be opened, a lock
// held past the busy time-out. The message is SQLite's fixed text for the primary result code,
// never its detailed message, which can name columns and values.
class DatabaseException : public runtime::Failure {
public:
    // Extended result codes the callers tell apart (checked against sqlite3.h where it is included).
    static constexpr int kCantOpen = 14;
    static constexpr int kConstraintCheck = 275;
    static constexpr int kConstraintForeignKey = 787;
    static constexpr int kConstraintNotNull = 1299;
    static constexpr int kConstraintPrimaryKey = 1555;
    static constexpr int kConstraintUnique = 2067;
    static constexpr int kReadOnly = 8;

    explicit DatabaseException(int code);

    // SQLite's extended result code.
    int code() const noexcept { return code_; }
    // The primary result code: the low byte of the extended one.
    int primaryCode() const noexcept { return code_ & 0xff; }

    std::string_view typeName() const noexcept override { return "DatabaseException"; }

private:
    int code_;
};

// A value was required and the database had none: a NULL in a column whose field may not be
// absent, or no row where exactly one was required.
class NullValueError : public runtime::Failure {
public:
    using Failure::Failure;
    std::string_view typeName() const noexcept override { return "NullValueError"; }
};

} // namespace tandrel::store
