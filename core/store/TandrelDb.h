#pragma once

#include "store/SqlDriver.h"
#include "store/SqlSchema.h"
#include "store/TandrelQueries.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <type_traits>

namespace tandrel::store {

// The database: its statement set and its transactions. Transactions nest on one thread (an inner
// one joins the outer one); a failure anywhere inside rolls the outermost one back.
class TandrelDb {
public:
    static constexpr std::string_view kFileName = "tandrel.db";

    // The schema object: version 4, the creation of a new database, the migration of an older one.
    static const SqlSchema& Schema();

    // The driver of a handle on "tandrel.db" in `directory`: WAL, foreign keys on, busy time-out
    // 5,000 ms, recursive triggers off, a query-only reading connection beside the writing one.
    // Opens nothing: the first statement or transaction does, and a failure surfaces there.
    static std::shared_ptr<SqlDriver> driver(const std::filesystem::path& directory);

    // A database over the driver; the two share the driver's connections.
    static std::unique_ptr<TandrelDb> create(std::shared_ptr<SqlDriver> driver);

    virtual ~TandrelDb() = default;

    virtual const TandrelQueries& tandrelQueries() const = 0;

    virtual void transaction(const std::function<void()>& body, Commit commit = Commit::SYNCED) = 0;

    template <class F> std::invoke_result_t<F&> transactionWithResult(F&& body) {
        using R = std::invoke_result_t<F&>;
        if constexpr (std::is_void_v<R>) {
            transaction(body);
        } else {
            std::optional<R> result;
            transaction([&] { result.emplace(body()); });
            return std::move(*result);
        }
    }
};

} // namespace tandrel::store
