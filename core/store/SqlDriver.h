#pragma once

#include "store/QueryListener.h"
#include "store/SqlArgument.h"
#include "store/SqlConnection.h"
#include "store/SqlSchema.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace tandrel::store {

// When a commit reaches the disk. SYNCED syncs the log before the commit returns. WITH_NEXT_SYNC
// only writes it: the commit survives a crash of the process at once, and one of the machine once
// a later synced commit, or a checkpoint of the log, has synced the log behind it. The database
// stays whole either way; only the newest such commits may be lost with the machine.
enum class Commit { SYNCED, WITH_NEXT_SYNC };

// The driver of one database handle: one writing connection that serialises every change and
// transaction, one query-only reading connection for selects outside a transaction, both opened
// on first need; transactions that nest on their thread; and the table listeners.
class SqlDriver {
public:
    // Touches no file: the first statement or transaction opens its connection, and the first
    // connection brings the schema up to date.
    SqlDriver(std::filesystem::path file, const SqlSchema& schema);
    ~SqlDriver();
    SqlDriver(const SqlDriver&) = delete;
    SqlDriver& operator=(const SqlDriver&) = delete;

    const std::filesystem::path& file() const noexcept { return file_; }

    // Runs a change on the writing connection (the transaction's, when the thread has one open)
    // and returns the number of rows it changed. Notifies nobody: see notifyListeners.
    std::int64_t execute(std::optional<std::int32_t> identifier, std::string_view sql,
                         std::span<const SqlArgument> arguments);

    // Runs a select: on the transaction's connection when the thread has one open, else on the
    // reading connection (on the writing one for a text that begins with a change keyword).
    void executeQuery(std::optional<std::int32_t> identifier, std::string_view sql,
                      std::span<const SqlArgument> arguments, const SqlConnection::RowVisitor& visitor);

    // Runs the body in a transaction. On a thread that already has one open on this handle it
    // joins it; otherwise it takes the writing connection (waiting while another thread holds it)
    // and begins a write transaction. The outermost one commits when every body returned and then
    // notifies the tables its changes recorded, each listener once; otherwise it rolls back and
    // notifies nothing. A body's failure passes on unchanged. A joined body shares the commit of
    // the outermost one, and with it that one's `commit`.
    void transaction(const std::function<void()>& body, Commit commit = Commit::SYNCED);

    // True when the calling thread has a transaction open on this handle.
    bool inTransaction() const noexcept { return owner_.load() == std::this_thread::get_id(); }

    // After a change ran: inside a transaction, records the tables once per statement identifier
    // for after the commit; outside, notifies every listener of the tables at once.
    void notifyListeners(std::int32_t identifier, std::span<const std::string_view> tables);

    void addListener(std::span<const std::string_view> tables, std::shared_ptr<QueryListener> listener);
    void removeListener(std::span<const std::string_view> tables, const std::shared_ptr<QueryListener>& listener);

    // Closes both connections and drops the listeners; later operations fail. Waits for a
    // transaction of another thread to end.
    void close();

private:
    struct Transaction {
        Transaction* enclosing = nullptr;
        bool childrenSuccessful = true;
        std::set<std::int32_t> recorded;
        std::set<std::string, std::less<>> pendingTables;
    };

    SqlConnection& writer();
    SqlConnection& reader();
    std::unique_ptr<SqlConnection> openConnection(bool reading);
    void bringSchemaUpToDate(SqlConnection& connection);
    void runNested(const std::function<void()>& body);
    void notify(const std::set<std::string, std::less<>>& tables);
    void checkOpen() const;

    const std::filesystem::path file_;
    const SqlSchema& schema_;

    std::atomic<bool> closed_{false};

    // Held by a transaction for its whole life, or by a change outside one for one statement.
    std::mutex writerMutex_;
    std::unique_ptr<SqlConnection> writer_;
    std::atomic<std::thread::id> owner_{};
    Transaction* current_ = nullptr; // touched only by the owner thread

    std::mutex readerMutex_;
    std::unique_ptr<SqlConnection> reader_;

    // Innermost: guards the once-per-handle schema check while a connection opens.
    std::mutex schemaMutex_;
    bool schemaReady_ = false;

    std::mutex listenersMutex_;
    std::map<std::string, std::vector<std::shared_ptr<QueryListener>>, std::less<>> listeners_;
};

} // namespace tandrel::store
