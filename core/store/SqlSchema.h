#pragma once

#include <cstdint>

namespace tandrel::store {

class SqlConnection;

// What a driver needs to bring a database file to its schema: the version it expects, the
// creation of a new database and the migration of an older one. Both run on the connection
// that checks the schema, inside its transaction, and notify nobody.
class SqlSchema {
public:
    virtual ~SqlSchema() = default;
    virtual std::int64_t version() const = 0;
    virtual void create(SqlConnection& connection) const = 0;
    virtual void migrate(SqlConnection& connection, std::int64_t oldVersion, std::int64_t newVersion) const = 0;
};

} // namespace tandrel::store
