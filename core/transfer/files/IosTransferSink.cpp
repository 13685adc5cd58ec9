#include "transfer/files/IosTransferSink.h"

#include <algorithm>

#include "crypto/Blake2b.h"
#include "runtime/CancelledError.h"
#include "runtime/Failure.h"
#include "runtime/Text.h"
#include "runtime/WorkerPool.h"
#include "session/TransportException.h"
#include "store/Store.h"
#include "store/TransferStore.h"
#include "transfer/files/IosFileFailure.h"
#include "transfer/stream/TransferStorageException.h"
#include "wire/TransferBinding.h"

#include <cerrno>
#include <exception>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace tandrel::transfer {

namespace {

constexpr std::string_view kStorageFailed = "receive storage operation failed";
constexpr std::size_t kDirectoryHashBytes = 8;

// Disk full. Linux also reports a used-up quota, which is the same condition for the user.
TransferFailure storageReason(const IosFileFailure& failure) {
    return failure.code() == ENOSPC || failure.code() == EDQUOT ? TransferFailure::NO_SPACE : TransferFailure::IO_ERROR;
}

// The sink's error boundary: cancellation, its own storage failures and connection failures pass,
// a file failure carries the reason of its errno, everything else is an I/O error of the storage.
// A grant that dies with its session is a lost connection, not a fault of the disk: passed on, it
// pauses the job and the stored chunks stay for the resume instead of being failed and discarded.
template <class Body> auto io(const std::stop_token& stop, Body&& body) -> decltype(body()) {
    try {
        runtime::throwIfStopped(stop);
        return body();
    } catch (const runtime::CancelledError&) {
        throw;
    } catch (const TransferStorageException&) {
        throw;
    } catch (const session::TransportException&) {
        throw;
    } catch (const IosFileFailure& failure) {
        throw TransferStorageException(storageReason(failure), std::string(kStorageFailed), std::current_exception());
    } catch (const std::exception&) {
        throw TransferStorageException(TransferFailure::IO_ERROR, std::string(kStorageFailed),
                                       std::current_exception());
    }
}

// Every folder before what it holds and each folder's whole subtree together, the children of a
// folder in manifest order (so that names taken in a folder go as they would in manifest order):
// the folders an entry needs are then the ones on the way to the entry before it, which the sink
// keeps open, so a tree costs about one open per folder however its manifest orders it.
std::vector<std::size_t> treeOrder(const std::vector<TransferEntry>& entries) {
    std::unordered_map<std::string_view, std::vector<std::size_t>> children;
    std::vector<std::size_t> top;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const std::string_view path = entries[i].relativePath();
        const auto slash = path.rfind('/');
        (slash == std::string_view::npos ? top : children[path.substr(0, slash)]).push_back(i);
    }
    std::vector<std::size_t> order;
    order.reserve(entries.size());
    // The folders on the way, each with the next of its children to visit. A valid manifest
    // reaches every entry from the top.
    std::vector<std::pair<const std::vector<std::size_t>*, std::size_t>> way{{&top, 0}};
    while (!way.empty()) {
        auto& [list, next] = way.back();
        if (next == list->size()) {
            way.pop_back();
            continue;
        }
        const auto index = (*list)[next++];
        order.push_back(index);
        if (const auto found = children.find(entries[index].relativePath()); found != children.end()) {
            way.emplace_back(&found->second, 0);
        }
    }
    return order;
}

} // namespace

IosTransferSink::IosTransferSink(std::string_view destination, TransferManifest manifest, device::DeviceIdentity sender,
                                 std::shared_ptr<store::Store> store, IosFiles::FreeSpace freeSpace)
    : manifest_(std::move(manifest)), sender_(std::move(sender)), store_(std::move(store)),
      files_(destination, std::move(freeSpace)), journal_(store_->transfers()) {
    paths_.resize(manifest_.entries().size());
    byPath_.reserve(manifest_.entries().size());
    for (const auto& entry : manifest_.entries()) {
        byPath_.insert_or_assign(entry.relativePath(), &entry);
    }
}

IosTransferSink::~IosTransferSink() {
    try {
        flush();
    } catch (const std::exception&) {
        // Nothing is lost that the next preparation does not find again.
    }
}

std::string IosTransferSink::directoryName(const device::DeviceIdentity& sender, const TransferManifest& manifest) {
    auto input = sender.staticPublic();
    const auto digest = wire::TransferBinding::of(manifest).manifestDigest();
    input.insert(input.end(), digest.begin(), digest.end());
    const auto hash = crypto::Blake2b::hash256(input);
    return "Tandrel-" + runtime::hex(std::span<const std::uint8_t>(hash).first(kDirectoryHashBytes));
}

std::string IosTransferSink::partialName(std::string_view entryId) {
    return runtime::hex(crypto::Blake2b::hash256(
               std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(entryId.data()), entryId.size()))) +
           ".part";
}

std::string IosTransferSink::location(std::stop_token) {
    return files_.location();
}

void IosTransferSink::authorize(const ApprovedTransfer& approved, std::stop_token) {
    if (approved.direction() != TransferDirection::RECEIVE) {
        throw runtime::ArgumentError("receive permission required");
    }
    approved.validate(sender_, manifest_);
    if (!approved.destination()) {
        throw runtime::StateError("approved transfer has no destination");
    }
    if (IosFiles(*approved.destination()).location() != files_.location()) {
        throw runtime::ArgumentError("receive destination differs from approval");
    }
    permission_ = approved;
}

std::vector<wire::TransferEntryState> IosTransferSink::prepare(std::stop_token stop) {
    return io(stop, [&] {
        beginOperation();
        // What this sink holds back is part of what it has stored: the plan reads it from the store.
        flush();
        // Nothing is stored for a connection that has already ended or a sender no longer trusted.
        checkPermission();
        const auto destination = files_.prepare(true);
        // What the job's row says, without the stored manifest it also holds: the manifest is in hand.
        struct Begun {
            std::int64_t id;
            std::optional<std::string> directory;
            std::string state;
            std::optional<std::int64_t> approval_epoch;
        };
        const auto row = [&] {
            auto begun = journal_.begin(manifest_, sender_, TransferDirection::RECEIVE, destination);
            return Begun{begun.id, std::move(begun.directory), std::move(begun.state), begun.approval_epoch};
        }();
        jobId_ = row.id;
        directory_ = row.directory ? *row.directory : allocateDirectory(row.id);
        // The user may have deleted the transfer folder since.
        files_.ensureDirectory(*directory_);
        bool fresh = true;
        journal_.forEachEntry(row.id, [&](store::Transfer_entry&& entry) {
            if (entry.saved_path) {
                setPath(entry.entry_id, std::move(*entry.saved_path));
                fresh = false;
            }
        });
        if (row.state != nameOf(TransferJobState::COMPLETED)) {
            journal_.state(row.id, TransferJobState::TRANSFERRING);
        }
        const auto& entries = manifest_.entries();
        // In manifest order once prepared, whatever order they were prepared in.
        std::vector<std::optional<wire::TransferEntryState>> planned(entries.size());
        const auto gathered = std::shared_ptr<void>(nullptr, [this](void*) { deferred_ = nullptr; });
        const auto prepareOne = [&](std::size_t index) {
            runtime::throwIfStopped(stop);
            // A sender that has left has nothing more to receive: its preparation ends with it.
            checkPermission();
            const auto& entry = entries[index];
            try {
                planned[index] = prepareEntry(entry, stop);
            } catch (const IosFileFailure& failure) {
                planned[index].emplace(entry.id(), failEntry(entry.id(), storageReason(failure)));
            }
        };
        const auto order = treeOrder(entries);
        // Before any entry has its place, there is nothing stored to check again: the places are
        // reserved a group per commit instead of one commit each. A crash loses at most the group
        // in hand, whose places the next preparation reserves again. The disk work of a group is
        // done first and its store writes are committed after, so the store's writer is held only
        // for the writes.
        const std::size_t group = fresh ? kFreshEntriesPerCommit : 1;
        for (std::size_t first = 0; first < order.size(); first += group) {
            const auto last = std::min(order.size(), first + group);
            if (group == 1) {
                prepareOne(order[first]);
                continue;
            }
            std::vector<std::function<void()>> writes;
            const auto commitWrites = [&] {
                deferred_ = nullptr;
                journal_.together([&] {
                    for (const auto& write : writes) {
                        write();
                    }
                });
            };
            deferred_ = &writes;
            try {
                for (std::size_t i = first; i < last; ++i) {
                    prepareOne(order[i]);
                }
            } catch (...) {
                // Stopped in the middle of the group: the places of the folders it made are stored
                // all the same, so that the next preparation finds them its own instead of making
                // "Album (1)" beside an "Album" the store knows nothing of.
                const auto failure = std::current_exception();
                try {
                    commitWrites();
                } catch (...) {
                    runtime::attachSuppressed(failure, std::current_exception());
                }
                std::rethrow_exception(failure);
            }
            commitWrites();
        }
        // The receive's approval is recorded as its user accepts it; a sink used on its own, or
        // one granted again since, records it here.
        if (permission_ && row.approval_epoch != permission_->trustEpoch()) {
            journal_.approve(row.id, *permission_);
        }
        // The suffixes to try next only speed up a preparation: one key per name is not kept
        // through the data phase. A name given up later looks from the start, as it would anyway.
        decltype(nextSuffix_)().swap(nextSuffix_);
        std::vector<wire::TransferEntryState> states;
        states.reserve(planned.size());
        for (auto& state : planned) {
            states.push_back(std::move(*state));
        }
        return states;
    });
}

void IosTransferSink::writeChunk(const std::string& entryId, std::int32_t index, std::span<const std::uint8_t> data,
                                 std::span<const std::uint8_t> digest, std::stop_token stop) {
    // Checked before it came.
    static const std::function<bool()> passed = [] { return true; };
    writeCheckedChunk(entryId, index, data, digest, passed, std::move(stop));
}

bool IosTransferSink::writeCheckedChunk(const std::string& entryId, std::int32_t index,
                                        std::span<const std::uint8_t> data, std::span<const std::uint8_t> digest,
                                        const std::function<bool()>& check, std::stop_token stop) {
    return io(stop, [&] {
        beginOperation();
        // The chunk arrived under the grant; the receive may store it after its connection ended.
        if (permission_) {
            permission_->validateArrived(sender_, manifest_);
        }
        const auto& entry = fileEntry(entryId);
        if (index < 0 || index > kMaxChunkIndex || data.empty() ||
            static_cast<std::int64_t>(data.size()) > kChunkSize || digest.size() != crypto::Blake2b::kHash256Size) {
            throw runtime::ArgumentError("invalid transfer chunk");
        }
        const std::int64_t offset = static_cast<std::int64_t>(index) * kChunkSize;
        const auto length = static_cast<std::int64_t>(data.size());
        if (entry.size() && (offset >= *entry.size() || *entry.size() - offset < length)) {
            throw runtime::ArgumentError("chunk exceeds manifest");
        }
        if (files_.availableSpaceIn(*folder("", false)) < kSpaceReserve + length) {
            throw TransferStorageException(TransferFailure::NO_SPACE, "receive disk is full");
        }
        if (!storeChunk(entryId, offset, data, digest, check)) {
            return false;
        }
        // A full chunk's bytes are synced, and so is its checkpoint at once, since a lost commit
        // takes every later one with it. A short chunk ends its entry, whose completion commits
        // with a sync right after, so its checkpoint goes with that commit, and its bytes are
        // synced beside that commit (or before any other): lost, it costs only its chunk again, as
        // prepare keeps no checkpoint it cannot read back.
        const wire::TransferChunkCheckpoint checkpoint(index, static_cast<std::int32_t>(length), runtime::hex(digest));
        const auto write = [this, job = id(), entryId, checkpoint] {
            journal_.chunk(job, entryId, checkpoint);
            // Withdraws a staged digest and an earlier failure: the partial file has changed.
            journal_.reset(job, entryId, false);
        };
        if (length < kChunkSize) {
            hold(write);
        } else {
            commit(write, store::Commit::SYNCED);
        }
        return true;
    });
}

TransferItemResult IosTransferSink::complete(const std::string& entryId, std::int64_t size,
                                             std::span<const std::uint8_t> digest, std::stop_token stop) {
    return io(stop, [&] {
        beginOperation();
        const auto& entry = fileEntry(entryId);
        if (size < 0 || digest.size() != crypto::Blake2b::kHash256Size || (entry.size() && *entry.size() != size)) {
            throw runtime::ArgumentError("completion does not match manifest");
        }
        const auto work = folder(partialDirectory(), true);
        const auto part = partialName(entryId);
        if (size == 0 && !files_.infoIn(*work, part)) {
            files_.createEmptyIn(*work, part);
        }
        const bool written = matchesWritten(entryId, *work, part, size, digest);
        if (!written && !files_.matchesIn(*work, part, size, digest, stop)) {
            return failEntry(entryId, TransferFailure::CORRUPT);
        }
        {
            // The partial file's last bytes (or, when this sink did not write them all, the whole
            // file) are synced beside the commit: neither needs the other, and the file takes its
            // name only once both are on the disk. Its job waits for the sync on every way out.
            runtime::WorkerPool::Job<void> syncing;
            if (takeUnsynced(entryId) || !written) {
                syncing = runtime::WorkerPool::shared().submit([this, &work, &part] { files_.syncIn(*work, part); });
            }
            // Synced, with the writes held before it: the staged digest is on the disk before the
            // file takes its name.
            commit([&] { journal_.stageDigest(id(), entryId, size, digest); }, store::Commit::SYNCED);
            if (syncing.valid()) {
                syncing.get();
            }
        }
        checkPermission();
        const auto* reserved = reservedPath(entryId);
        if (reserved == nullptr) {
            throw runtime::StateError("entry path was not reserved");
        }
        auto target = *reserved;
        // Something may have taken the reserved name since; it is never replaced.
        while (true) {
            try {
                const auto slash = target.rfind('/');
                files_.publishIn(*work, part, *folder(target.substr(0, slash), false), target.substr(slash + 1));
                break;
            } catch (const IosFileCollision&) {
                erasePath(entryId);
                journal_.reset(id(), entryId, true);
                target = allocateEntry(entry);
                folders_.clear();
                journal_.stageDigest(id(), entryId, size, digest);
            }
        }
        TransferItemResult result(entryId, TransferItemStatus::VERIFIED, size, target);
        // The file and its folder are synced and the staged digest was synced before them, so the
        // result waits for the next commit: lost, prepare finds the published file by that digest
        // and records the same result again.
        hold([this, job = id(), result, entryId, stored = std::vector<std::uint8_t>(digest.begin(), digest.end())] {
            journal_.result(job, result, stored);
            journal_.clearChunks(job, entryId);
        });
        return result;
    });
}

void IosTransferSink::stageChunk(const std::string& entryId, std::int32_t index,
                                 std::span<const std::uint8_t> data) noexcept {
    const auto* found = manifest_.findEntry(entryId);
    if (!jobId_ || found == nullptr || found->kind() == TransferContentKind::FOLDER || index < 0 ||
        index > kMaxChunkIndex || data.empty() || static_cast<std::int64_t>(data.size()) > kChunkSize) {
        return;
    }
    const std::int64_t offset = static_cast<std::int64_t>(index) * kChunkSize;
    const auto size = found->size();
    if (size && (offset >= *size || *size - offset < static_cast<std::int64_t>(data.size()))) {
        return;
    }
    try {
        files_.stage(partial(entryId), offset, data);
        std::lock_guard lock(stagedMutex_);
        staged_.push_back({entryId, offset, data.data(), data.size()});
    } catch (const std::exception&) {
        // Only a head start: writeChunk writes the bytes itself and reports what goes wrong.
    }
}

bool IosTransferSink::takeStaged(const Staged& chunk) {
    std::lock_guard lock(stagedMutex_);
    const auto found = std::find(staged_.begin(), staged_.end(), chunk);
    if (found == staged_.end()) {
        return false;
    }
    staged_.erase(found);
    return true;
}

void IosTransferSink::dropStaged(std::string_view entryId) {
    std::lock_guard lock(stagedMutex_);
    std::erase_if(staged_, [&](const Staged& chunk) { return chunk.entryId == entryId; });
}

namespace {

// Thrown out of a write when the chunk's check fails, past everything that only passes failures on.
struct CheckFailed {};

} // namespace

bool IosTransferSink::storeChunk(const std::string& entryId, std::int64_t offset, std::span<const std::uint8_t> data,
                                 std::span<const std::uint8_t> digest, const std::function<bool()>& check) {
    const bool staged = takeStaged({entryId, offset, data.data(), data.size()});
    auto found = written_.find(entryId);
    if (offset == 0) {
        found = written_.insert_or_assign(entryId, WrittenDigest{}).first;
    } else if (found != written_.end() && found->second.bytes != offset) {
        written_.erase(found);
        found = written_.end();
    }
    // Until the write has ended the digest stands for nothing: a failure leaves no digest behind.
    std::optional<WrittenDigest> running;
    if (found != written_.end()) {
        running = std::move(found->second);
        written_.erase(found);
    }
    const bool last = static_cast<std::int64_t>(data.size()) < kChunkSize;
    const bool alone = offset == 0 && last;
    std::string version;
    try {
        version = writeChunkBytes(
            entryId, offset, data,
            [&] {
                if (!check()) {
                    throw CheckFailed{};
                }
                if (!running) {
                    return;
                }
                if (alone) {
                    running->whole.assign(digest.begin(), digest.end());
                } else {
                    running->stream.update(data);
                }
            },
            staged, last ? IosFiles::WriteSync::STARTED : IosFiles::WriteSync::SYNCED);
    } catch (const CheckFailed&) {
        return false;
    }
    if (last && std::find(unsynced_.begin(), unsynced_.end(), entryId) == unsynced_.end()) {
        unsynced_.push_back(entryId);
    }
    if (running) {
        running->version = std::move(version);
        running->bytes += static_cast<std::int64_t>(data.size());
        written_.insert_or_assign(entryId, std::move(*running));
    }
    return true;
}

// True only when this sink wrote every byte of the partial file in order, the file is still
// exactly what it left after its last synced write, and those bytes have the digest.
bool IosTransferSink::matchesWritten(const std::string& entryId, const IosDescriptor& work, std::string_view part,
                                     std::int64_t size, std::span<const std::uint8_t> digest) {
    const auto found = written_.find(entryId);
    if (found == written_.end()) {
        return false;
    }
    WrittenDigest running = std::move(found->second);
    written_.erase(found);
    if (running.bytes != size) {
        return false;
    }
    const auto facts = files_.infoIn(work, part);
    if (!facts || !facts->regular() || facts->size() != size || facts->version() != running.version) {
        return false;
    }
    const auto actual = running.whole.empty() ? running.stream.finish() : running.whole;
    return std::equal(actual.begin(), actual.end(), digest.begin(), digest.end());
}

TransferItemResult IosTransferSink::fail(const std::string& entryId, TransferFailure failure, std::stop_token stop) {
    return io(stop, [&] { return failEntry(entryId, failure); });
}

std::vector<TransferItemResult> IosTransferSink::results(std::stop_token stop) {
    return io(stop, [&] {
        flush();
        closeFolders();
        auto results = journal_.results(id(), manifest_.entries().size());
        if (results.size() != manifest_.entries().size()) {
            throw runtime::StateError("transfer has unfinished entries");
        }
        journal_.state(id(), TransferJobState::COMPLETED);
        return results;
    });
}

void IosTransferSink::pause() {
    io({}, [&] {
        flush();
        closeFolders();
        if (!jobId_) {
            return;
        }
        // A finished job keeps its end, and a pause by the user stays the user's.
        if (!journal_.settled(*jobId_)) {
            journal_.state(*jobId_, TransferJobState::PAUSED, TransferPauseReason::NETWORK);
        }
    });
}

void IosTransferSink::cancel() {
    io({}, [&] {
        flush();
        closeFolders();
        if (!jobId_) {
            const auto row = journal_.find(sender_, TransferDirection::RECEIVE, manifest_.transferId());
            if (!row) {
                return;
            }
            if (row->manifest_digest != wire::TransferBinding::of(manifest_).manifestDigest() ||
                row->destination_root != files_.location()) {
                throw runtime::ArgumentError("cancel destination or manifest changed");
            }
            if (!files_.destinationExists()) {
                journal_.state(row->id, TransferJobState::CANCELLED);
                return;
            }
            files_.prepare(false);
            jobId_ = row->id;
        }
        // By the stored entries: a request that was never approved keeps none, and has nothing on disk.
        for (const auto& entry : journal_.entries(*jobId_)) {
            if (entry.kind != nameOf(TransferContentKind::FOLDER) &&
                entry.state != nameOf(TransferItemStatus::VERIFIED)) {
                deletePartial(entry.entry_id);
                journal_.clearChunks(*jobId_, entry.entry_id);
            }
        }
        journal_.state(*jobId_, TransferJobState::CANCELLED);
    });
}

std::int64_t IosTransferSink::id() const {
    if (!jobId_) {
        throw runtime::StateError("receive sink is not prepared");
    }
    return *jobId_;
}

const TransferEntry& IosTransferSink::fileEntry(const std::string& entryId) const {
    const auto* found = manifest_.findEntry(entryId);
    if (found == nullptr) {
        throw runtime::StateError("unknown transfer entry");
    }
    if (found->kind() == TransferContentKind::FOLDER) {
        throw runtime::ArgumentError("folder cannot carry data");
    }
    return *found;
}

std::string IosTransferSink::partialDirectory() const {
    return std::string(kWorkDirectory) + "/" + std::to_string(id());
}

std::string IosTransferSink::partial(std::string_view entryId) const {
    return partialDirectory() + "/" + partialName(entryId);
}

void IosTransferSink::deletePartial(std::string_view entryId) {
    dropStaged(entryId);
    takeUnsynced(entryId);
    if (const auto found = written_.find(entryId); found != written_.end()) {
        written_.erase(found);
    }
    files_.remove(partial(entryId));
}

TransferItemResult IosTransferSink::failEntry(const std::string& entryId, TransferFailure failure) {
    const auto* found = manifest_.findEntry(entryId);
    if (found == nullptr) {
        throw runtime::StateError("unknown transfer entry");
    }
    if (found->kind() != TransferContentKind::FOLDER) {
        deletePartial(entryId);
    }
    TransferItemResult result(entryId, TransferItemStatus::FAILED, 0, std::nullopt, failure);
    commit(
        [&] {
            journal_.clearChunks(id(), entryId);
            journal_.result(id(), result);
        },
        store::Commit::SYNCED);
    return result;
}

void IosTransferSink::hold(std::function<void()> write) {
    held_.push_back(std::move(write));
}

bool IosTransferSink::takeUnsynced(std::string_view entryId) {
    const auto found = std::find(unsynced_.begin(), unsynced_.end(), entryId);
    if (found == unsynced_.end()) {
        return false;
    }
    unsynced_.erase(found);
    return true;
}

void IosTransferSink::syncUnsynced() {
    while (!unsynced_.empty()) {
        files_.syncIn(*folder(partialDirectory(), true), partialName(unsynced_.back()));
        unsynced_.pop_back();
    }
}

void IosTransferSink::commit(const std::function<void()>& body, store::Commit commit) {
    // Held checkpoints land after their chunks' bytes, but in the commit that a completion runs
    // beside its file's sync.
    try {
        syncUnsynced();
    } catch (...) {
        // What is held may vouch for bytes the disk lost: a later sync of the same file reports
        // success, as the kernel tells of a lost write once, so it never lands. Losing it costs
        // what losing it with the process would.
        held_.clear();
        throw;
    }
    // Taken out first: a commit that fails loses them, which costs no more than losing them with
    // the process, and no write that failed once comes back in front of every later commit.
    auto held = std::move(held_);
    held_.clear();
    journal_.together(
        [&] {
            for (const auto& write : held) {
                write();
            }
            body();
        },
        commit);
}

void IosTransferSink::flush() {
    if (!held_.empty()) {
        commit([] {}, store::Commit::WITH_NEXT_SYNC);
    }
}

std::string IosTransferSink::writeChunkBytes(const std::string& entryId, std::int64_t offset,
                                             std::span<const std::uint8_t> data, const std::function<void()>& alongside,
                                             bool staged, IosFiles::WriteSync sync) {
    return files_.writeIn(*folder(partialDirectory(), true), partialName(entryId), offset, data, alongside, staged,
                          sync);
}

void IosTransferSink::checkPermission() const {
    if (permission_) {
        permission_->validate(sender_, manifest_);
    }
}

} // namespace tandrel::transfer
