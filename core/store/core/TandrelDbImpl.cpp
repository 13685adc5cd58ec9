/*
 * Creates or upgrades the schema by running SQL texts over a given connection, and hands
 * transactions to the same driver the queries were built on.
 */
#include "store/core/TandrelDbImpl.h"

#include "runtime/Failure.h"
#include "store/SqlConnection.h"
#include "store/Tandrel.h"

namespace tandrel::store::core {

namespace {
// The last migration step: step k brings a database from version k to k + 1.
constexpr std::int64_t kLastStep = 3;
} // namespace

std::int64_t TandrelDbImpl::Schema::version() const {
    return Tandrel::kVersion;
}

void TandrelDbImpl::Schema::create(SqlConnection& connection) const {
    for (const auto sql : Tandrel::createTexts()) {
        connection.execute(sql);
    }
}

void TandrelDbImpl::Schema::migrate(SqlConnection& connection, std::int64_t oldVersion, std::int64_t newVersion) const {
    // Ascending, since each step starts from the version the one before it left. A further step is
    // reached only if kLastStep is raised.
    for (std::int64_t step = 1; step <= kLastStep; ++step) {
        // From version 2 to 4, steps 2 and 3 run and step 1 is passed over; equal versions run
        // nothing.
        if (oldVersion <= step && newVersion > step) {
            for (const auto sql : Tandrel::migrationTexts(step)) {
                connection.execute(sql);
            }
        }
    }
}

TandrelDbImpl::TandrelDbImpl(std::shared_ptr<SqlDriver> driver) : driver_(std::move(driver)), queries_(driver_) {
    if (!driver_) {
        throw runtime::ArgumentError("database driver is missing");
    }
}

void TandrelDbImpl::transaction(const std::function<void()>& body, Commit commit) {
    driver_->transaction(body, commit);
}

} // namespace tandrel::store::core
