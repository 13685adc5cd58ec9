/*
 * Copies column values out of SQLite's current row, which is overwritten or freed by the next
 * step. Each getter asks for the column type before it reads, because the read itself may convert
 * the value.
 */
#include "store/SqlCursor.h"

#include <sqlite3.h>

namespace tandrel::store {

std::optional<std::int64_t> SqlCursor::getLong(int index) const {
    // SQLite reads NULL as the integer 0, so without this test a NULL and a stored 0 would look
    // the same.
    if (sqlite3_column_type(statement_, index) == SQLITE_NULL) {
        return std::nullopt;
    }
    return sqlite3_column_int64(statement_, index);
}

std::optional<std::string> SqlCursor::getString(int index) const {
    if (sqlite3_column_type(statement_, index) == SQLITE_NULL) {
        return std::nullopt;
    }
    const auto* text = sqlite3_column_text(statement_, index);
    // Asked after the text, so it is the UTF-8 length; the explicit size keeps embedded zero
    // bytes.
    const auto size = static_cast<std::size_t>(sqlite3_column_bytes(statement_, index));
    return text == nullptr ? std::string() : std::string(reinterpret_cast<const char*>(text), size);
}

std::optional<SqlBytes> SqlCursor::getBytes(int index) const {
    if (sqlite3_column_type(statement_, index) == SQLITE_NULL) {
        return std::nullopt;
    }
    const auto* data = static_cast<const std::uint8_t*>(sqlite3_column_blob(statement_, index));
    const auto size = static_cast<std::size_t>(sqlite3_column_bytes(statement_, index));
    // An empty blob reads as a null pointer with size 0.
    return data == nullptr ? SqlBytes() : SqlBytes(data, data + size);
}

} // namespace tandrel::store
