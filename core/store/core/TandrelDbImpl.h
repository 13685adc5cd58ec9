#pragma once

#include "store/SqlDriver.h"
#include "store/SqlSchema.h"
#include "store/TandrelDb.h"
#include "store/TandrelQueries.h"

#include <memory>

namespace tandrel::store::core {

// The database over one driver, with its one statement set for the handle's lifetime.
class TandrelDbImpl final : public TandrelDb {
public:
    // Creates a new database at the current version, or brings one of version 1, 2 or 3 to it.
    class Schema final : public SqlSchema {
    public:
        std::int64_t version() const override;
        void create(SqlConnection& connection) const override;
        void migrate(SqlConnection& connection, std::int64_t oldVersion, std::int64_t newVersion) const override;
    };

    explicit TandrelDbImpl(std::shared_ptr<SqlDriver> driver);

    const TandrelQueries& tandrelQueries() const override { return queries_; }
    void transaction(const std::function<void()>& body, Commit commit) override;

private:
    std::shared_ptr<SqlDriver> driver_;
    TandrelQueries queries_;
};

} // namespace tandrel::store::core
