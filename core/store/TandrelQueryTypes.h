/*
 * Defines the query objects for selects with parameters, as subclasses of Query that add owned
 * copies of the arguments. The constructor passes driver, statement and mapper to the base and
 * copies the caller's spans and views into const fields. The arguments() override then builds the
 * bind list from those fields, so the caller's buffers may be gone by then. Selects with the same
 * key share one class and differ by a Statement template argument.
 */
#pragma once

#include "store/Query.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace tandrel::store {

// The query types of the selects with parameters: each keeps its arguments in fields named after
// the parameters and binds them, in placeholder order, on every execution.

namespace detail {
// Converts to a span by name, because going from SqlBytes to span and on to SqlArgument implicitly
// would take two user-defined conversions, and the language allows one.
inline SqlArgument bytesArgument(const SqlBytes& bytes) {
    return SqlArgument(std::span<const std::uint8_t>(bytes));
}
} // namespace detail

// Selects keyed by a peer's static public key.
template <class T, Statement S> class StaticPublicQuery final : public Query<T> {
public:
    // In the initialiser the outer static_public is the field and the inner one the parameter, so
    // the bytes are copied from the caller's span. An empty span gives an empty key.
    StaticPublicQuery(std::shared_ptr<SqlDriver> driver, std::span<const std::uint8_t> static_public,
                      typename Query<T>::Mapper mapper)
        : Query<T>(std::move(driver), S, std::move(mapper)), static_public(static_public.begin(), static_public.end()) {
    }

    // Being const, the key cannot change between two executions; it also means that one query
    // object cannot be assigned to another.
    const SqlBytes static_public;

protected:
    std::vector<SqlArgument> arguments() const override { return {detail::bytesArgument(static_public)}; }
};

// The statement is part of the type, so these two aliases name unrelated types despite the
// identical constructor.
template <class T> using PeerByKeyQuery = StaticPublicQuery<T, Statement::PEER_BY_KEY>;
template <class T> using PeerRecordByKeyQuery = StaticPublicQuery<T, Statement::PEER_RECORD_BY_KEY>;

// Selects keyed by a transfer id.
template <class T, Statement S> class TransferIdQuery final : public Query<T> {
public:
    TransferIdQuery(std::shared_ptr<SqlDriver> driver, std::string_view transfer_id, typename Query<T>::Mapper mapper)
        : Query<T>(std::move(driver), S, std::move(mapper)), transfer_id(transfer_id) {}

    const std::string transfer_id;

protected:
    // The view refers to the field, not to the caller's text.
    std::vector<SqlArgument> arguments() const override { return {std::string_view(transfer_id)}; }
};

template <class T> using OutgoingTransferQuery = TransferIdQuery<T, Statement::OUTGOING_TRANSFER>;
template <class T> using TransferDraftQuery = TransferIdQuery<T, Statement::TRANSFER_DRAFT>;
template <class T> using TransferDraftSourcesQuery = TransferIdQuery<T, Statement::TRANSFER_DRAFT_SOURCES>;

// Selects keyed by one entry of a job.
template <class T, Statement S> class EntryKeyQuery final : public Query<T> {
public:
    EntryKeyQuery(std::shared_ptr<SqlDriver> driver, std::int64_t job_id, std::string_view entry_id,
                  typename Query<T>::Mapper mapper)
        : Query<T>(std::move(driver), S, std::move(mapper)), job_id(job_id), entry_id(entry_id) {}

    const std::int64_t job_id;
    const std::string entry_id;

protected:
    // The order must match the placeholders: job first, then entry.
    std::vector<SqlArgument> arguments() const override { return {job_id, std::string_view(entry_id)}; }
};

template <class T> using TransferEntryQuery = EntryKeyQuery<T, Statement::TRANSFER_ENTRY>;
template <class T> using TransferChunksQuery = EntryKeyQuery<T, Statement::TRANSFER_CHUNKS>;

// Its three-part key serves one statement, so the statement is fixed here instead of being a
// template argument.
template <class T> class TransferByKeyQuery final : public Query<T> {
public:
    TransferByKeyQuery(std::shared_ptr<SqlDriver> driver, std::span<const std::uint8_t> remote_key,
                       std::string_view direction, std::string_view transfer_id, typename Query<T>::Mapper mapper)
        : Query<T>(std::move(driver), Statement::TRANSFER_BY_KEY, std::move(mapper)),
          remote_key(remote_key.begin(), remote_key.end()), direction(direction), transfer_id(transfer_id) {}

    const SqlBytes remote_key;
    const std::string direction;
    const std::string transfer_id;

protected:
    std::vector<SqlArgument> arguments() const override {
        // Two of the three values are text, so a wrong order would compile and simply look up the
        // wrong key.
        return {detail::bytesArgument(remote_key), std::string_view(direction), std::string_view(transfer_id)};
    }
};

template <class T> class TransferByIdQuery final : public Query<T> {
public:
    TransferByIdQuery(std::shared_ptr<SqlDriver> driver, std::int64_t id, typename Query<T>::Mapper mapper)
        : Query<T>(std::move(driver), Statement::TRANSFER_BY_ID, std::move(mapper)), id(id) {}

    const std::int64_t id;

protected:
    // The braces make a list of one argument, not a vector of id elements: an id of 5 gives a
    // single argument with the value 5.
    std::vector<SqlArgument> arguments() const override { return {id}; }
};

template <class T> class TransferEntriesQuery final : public Query<T> {
public:
    TransferEntriesQuery(std::shared_ptr<SqlDriver> driver, std::int64_t job_id, typename Query<T>::Mapper mapper)
        : Query<T>(std::move(driver), Statement::TRANSFER_ENTRIES, std::move(mapper)), job_id(job_id) {}

    // Held by value, so there is no lifetime to watch, unlike the text and byte keys above.
    const std::int64_t job_id;

protected:
    std::vector<SqlArgument> arguments() const override { return {job_id}; }
};

} // namespace tandrel::store
