/*
 * Ties the header's plain numbers to sqlite3.h at compile time, so callers can compare result
 * codes without including SQLite, and builds the exception from a result code.
 */
#include "store/DatabaseException.h"

#include <sqlite3.h>

namespace tandrel::store {

static_assert(DatabaseException::kCantOpen == SQLITE_CANTOPEN);
static_assert(DatabaseException::kConstraintCheck == SQLITE_CONSTRAINT_CHECK);
static_assert(DatabaseException::kConstraintForeignKey == SQLITE_CONSTRAINT_FOREIGNKEY);
static_assert(DatabaseException::kConstraintNotNull == SQLITE_CONSTRAINT_NOTNULL);
static_assert(DatabaseException::kConstraintPrimaryKey == SQLITE_CONSTRAINT_PRIMARYKEY);
static_assert(DatabaseException::kConstraintUnique == SQLITE_CONSTRAINT_UNIQUE);
static_assert(DatabaseException::kReadOnly == SQLITE_READONLY);

// The text is looked up from the code alone, so no open connection is needed; code_ keeps the
// extended bits.
DatabaseException::DatabaseException(int code) : Failure(sqlite3_errstr(code)), code_(code) {}

} // namespace tandrel::store
