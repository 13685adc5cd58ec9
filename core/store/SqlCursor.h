#pragma once

#include "store/DatabaseException.h"

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

struct sqlite3_stmt;

namespace tandrel::store {

using SqlBytes = std::vector<std::uint8_t>;

// The current row of a running select, read by column position from 0; a NULL reads as absent.
class SqlCursor {
public:
    explicit SqlCursor(sqlite3_stmt* statement) : statement_(statement) {}

    std::optional<std::int64_t> getLong(int index) const;
    std::optional<std::string> getString(int index) const;
    std::optional<SqlBytes> getBytes(int index) const;

private:
    sqlite3_stmt* statement_;
};

// The reader of one column type: a field that may not be absent fails on NULL.
template <class T> struct SqlColumn;

template <class T> T requireColumn(std::optional<T> value) {
    if (!value) {
        throw NullValueError("");
    }
    return std::move(*value);
}

template <> struct SqlColumn<std::int64_t> {
    static std::int64_t read(const SqlCursor& cursor, int index) { return requireColumn(cursor.getLong(index)); }
};
template <> struct SqlColumn<std::string> {
    static std::string read(const SqlCursor& cursor, int index) { return requireColumn(cursor.getString(index)); }
};
template <> struct SqlColumn<SqlBytes> {
    static SqlBytes read(const SqlCursor& cursor, int index) { return requireColumn(cursor.getBytes(index)); }
};
template <> struct SqlColumn<std::optional<std::int64_t>> {
    static std::optional<std::int64_t> read(const SqlCursor& cursor, int index) { return cursor.getLong(index); }
};
template <> struct SqlColumn<std::optional<std::string>> {
    static std::optional<std::string> read(const SqlCursor& cursor, int index) { return cursor.getString(index); }
};
template <> struct SqlColumn<std::optional<SqlBytes>> {
    static std::optional<SqlBytes> read(const SqlCursor& cursor, int index) { return cursor.getBytes(index); }
};

namespace detail {
template <class Columns, std::size_t... I> Columns readRow(const SqlCursor& cursor, std::index_sequence<I...>) {
    return Columns{SqlColumn<std::tuple_element_t<I, Columns>>::read(cursor, static_cast<int>(I))...};
}
} // namespace detail

// Reads every column of a row in select-list order into a tuple of the given field types.
template <class Columns> Columns readRow(const SqlCursor& cursor) {
    return detail::readRow<Columns>(cursor, std::make_index_sequence<std::tuple_size_v<Columns>>{});
}

} // namespace tandrel::store
