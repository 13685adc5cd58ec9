#pragma once

#include "device/DeviceIdentity.h"
#include "transfer/model/TransferFailure.h"
#include "transfer/model/TransferItemResult.h"
#include "transfer/model/TransferManifest.h"
#include "wire/TransferEntryState.h"

#include <cstdint>
#include <functional>
#include <span>
#include <stop_token>
#include <string>
#include <vector>

namespace tandrel::transfer {

class ApprovedTransfer;

// Where one incoming transfer is stored: the receiver writes through it, one sink per transfer.
// Calls that block take a stop token; a triggered token makes them give up with a failure.
// A storage problem is a TransferStorageException; anything else a sink throws ends the transfer.
class TransferSink {
public:
    virtual ~TransferSink() = default;

    // The manifest stored into; it must bind to the grant, and its entry order is the order in
    // which entries arrive.
    virtual TransferManifest manifest() const = 0;
    // The sending peer; it must be the grant's remote identity.
    virtual device::DeviceIdentity sender() const = 0;
    // Where the transfer's files are placed.
    virtual std::string location(std::stop_token stop = {}) = 0;

    // Keeps the grant and checks it (ApprovedTransfer::validate) before anything is stored;
    // refuses, with its own failure, a grant that does not fit (wrong direction, another
    // destination).
    virtual void authorize(const ApprovedTransfer& approved, std::stop_token stop = {}) = 0;

    // The receive plan: exactly one state per manifest entry. Every FOLDER entry and every entry
    // finished in an earlier run carries its result; every other state lists the chunks already
    // stored, in ascending index order.
    virtual std::vector<wire::TransferEntryState> prepare(std::stop_token stop = {}) = 0;

    // Stores a chunk that passed every check, its digest included, at index * 8 MiB and records
    // it as a checkpoint.
    virtual void writeChunk(const std::string& entryId, std::int32_t index, std::span<const std::uint8_t> data,
                            std::span<const std::uint8_t> digest, std::stop_token stop = {}) = 0;

    // Stores a chunk as writeChunk does once `check` (its digest check, run once) returns true,
    // which a sink may run while the chunk's bytes are already on their way to the disk. When it
    // returns false nothing is stored or recorded, false is returned, and the chunk's entry then
    // ends with fail().
    virtual bool writeCheckedChunk(const std::string& entryId, std::int32_t index, std::span<const std::uint8_t> data,
                                   std::span<const std::uint8_t> digest, const std::function<bool()>& check,
                                   std::stop_token stop = {}) {
        if (!check()) {
            return false;
        }
        writeChunk(entryId, index, data, digest, std::move(stop));
        return true;
    }

    // A chunk that passed every check and whose writeChunk follows: the sink may start moving its
    // bytes towards the disk now, beside the writeChunk of the chunk before it, the one call this
    // may overlap. Nothing is recorded and the bytes count for nothing until writeChunk has stored
    // them; a failure here is writeChunk's to report.
    virtual void stageChunk(const std::string& /*entryId*/, std::int32_t /*index*/,
                            std::span<const std::uint8_t> /*data*/) noexcept {}

    // Checks the stored bytes against the size and 32-byte BLAKE2b-256 digest of the entry's
    // end: a VERIFIED result for the published file, or a FAILED result with CORRUPT and the
    // stored data discarded.
    virtual TransferItemResult complete(const std::string& entryId, std::int64_t size,
                                        std::span<const std::uint8_t> digest, std::stop_token stop = {}) = 0;

    // Discards what was stored for the entry (data and checkpoints), so that it can be received
    // again from chunk 0, and returns a FAILED result carrying `failure`.
    virtual TransferItemResult fail(const std::string& entryId, TransferFailure failure, std::stop_token stop = {}) = 0;

    // One result per manifest entry, once every entry was answered.
    virtual std::vector<TransferItemResult> results(std::stop_token stop = {}) = 0;

    // After any failure but the peer's cancel: keeps what was stored, so the transfer can resume.
    // Runs to its end whatever is being cancelled.
    virtual void pause() = 0;
    // The transfer is abandoned: by the peer's cancel, or the user's.
    virtual void cancel() = 0;

protected:
    TransferSink() = default;
    TransferSink(const TransferSink&) = default;
    TransferSink& operator=(const TransferSink&) = default;
};

} // namespace tandrel::transfer
