#pragma once

#include "runtime/Failure.h"
#include "store/DatabaseException.h"
#include "store/SqlDriver.h"
#include "store/Tandrel.h"

#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace tandrel::store {

// A select bound to its arguments. Every execution runs the statement anew and maps its rows;
// nothing is cached. Listeners register under the tables the select reads.
template <class T> class Query {
public:
    using Mapper = std::function<T(const SqlCursor&)>;

    Query(std::shared_ptr<SqlDriver> driver, Statement statement, Mapper mapper)
        : driver_(std::move(driver)), statement_(&Tandrel::statement(statement)), mapper_(std::move(mapper)) {}
    virtual ~Query() = default;

    Query(const Query&) = default;
    Query& operator=(const Query&) = delete;

    std::vector<T> executeAsList() const {
        std::vector<T> rows;
        run([&](const SqlCursor& cursor) { rows.push_back(mapper_(cursor)); });
        return rows;
    }

    // Hands each mapped row to `visit` as it is read, so a long result is never held whole.
    template <class Visit> void forEach(Visit visit) const {
        run([&](const SqlCursor& cursor) { visit(mapper_(cursor)); });
    }

    // None without a row; a second row is a state error naming the query.
    std::optional<T> executeAsOneOrNull() const {
        std::optional<T> row;
        run([&](const SqlCursor& cursor) {
            if (row) {
                throw runtime::StateError("result set returned more than 1 row for " + toString());
            }
            row.emplace(mapper_(cursor));
        });
        return row;
    }

    // Exactly one row: none is a null-value failure naming the query.
    T executeAsOne() const {
        auto row = executeAsOneOrNull();
        if (!row) {
            throw NullValueError("result set returned null for " + toString());
        }
        return std::move(*row);
    }

    void addListener(std::shared_ptr<QueryListener> listener) const {
        driver_->addListener(statement_->tables, std::move(listener));
    }
    void removeListener(const std::shared_ptr<QueryListener>& listener) const {
        driver_->removeListener(statement_->tables, listener);
    }

    const NamedStatement& statement() const noexcept { return *statement_; }

    // The schema file's name and the statement's name: "Tandrel:transferById".
    std::string toString() const { return std::string(Tandrel::kName) + ":" + std::string(statement_->name); }

protected:
    // The kept arguments, bound anew on every execution; views into the query's own fields.
    virtual std::vector<SqlArgument> arguments() const { return {}; }

private:
    void run(const SqlConnection::RowVisitor& visitor) const {
        const auto bound = arguments();
        driver_->executeQuery(statement_->identifier(), statement_->sql, bound, visitor);
    }

    std::shared_ptr<SqlDriver> driver_;
    const NamedStatement* statement_;
    Mapper mapper_;
};

} // namespace tandrel::store
