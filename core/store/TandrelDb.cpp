/*
 * Supplies one process-wide schema, a driver bound to it and to the database file, and a database
 * built over that driver, so driver() comes before create().
 */
#include "store/TandrelDb.h"

#include "store/core/TandrelDbImpl.h"

namespace tandrel::store {

const SqlSchema& TandrelDb::Schema() {
    // Initialised once, on the first call, even when several threads make it together.
    static const core::TandrelDbImpl::Schema schema;
    return schema;
}

std::shared_ptr<SqlDriver> TandrelDb::driver(const std::filesystem::path& directory) {
    return std::make_shared<SqlDriver>(directory / kFileName, Schema());
}

std::unique_ptr<TandrelDb> TandrelDb::create(std::shared_ptr<SqlDriver> driver) {
    return std::make_unique<core::TandrelDbImpl>(std::move(driver));
}

} // namespace tandrel::store
