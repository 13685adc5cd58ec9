#pragma once

#include "crypto/Blake2b256Stream.h"
#include "runtime/WorkerPool.h"
#include "transfer/model/AssetReader.h"
#include "transfer/model/TransferEntry.h"
#include "transfer/stream/ChunkReadAhead.h"
#include "transfer/stream/TransferSource.h"

#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

// The sending side's next entry, opened and its first chunk read and hashed while the receiver
// judges the entry before it: the sender would otherwise wait for that verdict with nothing to do,
// and for a folder of small files the opening and the first read are most of a file's own time.
// Nothing is sent and nothing is reported for it until the entry's turn comes.
namespace tandrel::transfer {

class EntryOpenAhead {
public:
    struct Opened {
        std::unique_ptr<AssetReader> reader;
        ChunkReadAhead::Read first;
        // The first chunk's digest (none for empty content), and the entry's digest fed with it.
        std::vector<std::uint8_t> firstDigest;
        crypto::Blake2b256Stream whole;
    };

    EntryOpenAhead() = default;
    EntryOpenAhead(const EntryOpenAhead&) = delete;
    EntryOpenAhead& operator=(const EntryOpenAhead&) = delete;
    // Waits for an opening under way and closes what it opened.
    ~EntryOpenAhead();

    // Starts opening `entry` unless it is already being opened; an opening of another entry that
    // was never taken is dropped first.
    void start(const TransferSource& source, const TransferEntry& entry, std::stop_token stop);

    // The opening of `entryId` when one was started: the reader and its first chunk, or the
    // failure of either (a reader whose first read failed has been closed). None otherwise, and
    // an opening of another entry stays for its turn (an entry sent once more comes between).
    std::optional<Opened> take(const std::string& entryId);

private:
    void drop() noexcept;

    std::string entryId_;
    runtime::WorkerPool::Job<Opened> opening_;
};

} // namespace tandrel::transfer
