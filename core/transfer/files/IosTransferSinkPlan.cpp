// The receive plan of IosTransferSink: where each entry goes, and what of it is already stored.
#include "transfer/files/IosTransferSink.h"

#include "crypto/Blake2b.h"
#include "runtime/CancelledError.h"
#include "runtime/Failure.h"
#include "runtime/Text.h"
#include "store/TransferStore.h"
#include "transfer/files/IosFileFailure.h"
#include "transfer/files/PathKey.h"
#include "transfer/model/SafeName.h"

#include <algorithm>

namespace tandrel::transfer {

namespace {

bool isRow(const store::Transfer_entry& row, TransferItemStatus status) {
    return row.state == nameOf(status);
}

TransferItemResult storedResult(const store::Transfer_entry& row) {
    const auto status = valueOf<TransferItemStatus>(row.state);
    return TransferItemResult(row.entry_id, status, row.bytes,
                              status == TransferItemStatus::VERIFIED ? row.saved_path : std::nullopt,
                              row.failure ? std::optional(valueOf<TransferFailure>(*row.failure)) : std::nullopt);
}

} // namespace

std::string* IosTransferSink::pathSlot(std::string_view entryId) {
    const auto* entry = manifest_.findEntry(entryId);
    return entry == nullptr ? nullptr : &paths_[static_cast<std::size_t>(entry - manifest_.entries().data())];
}

const std::string* IosTransferSink::reservedPath(std::string_view entryId) {
    const auto* slot = pathSlot(entryId);
    return slot == nullptr || slot->empty() ? nullptr : slot;
}

void IosTransferSink::setPath(const std::string& entryId, std::string path) {
    erasePath(entryId);
    // A stored row of an entry outside the manifest has nothing to be placed.
    auto* slot = pathSlot(entryId);
    if (slot == nullptr) {
        return;
    }
    ++takenKeys_[keyOf(path)];
    *slot = std::move(path);
}

void IosTransferSink::erasePath(const std::string& entryId) {
    auto* slot = pathSlot(entryId);
    if (slot == nullptr || slot->empty()) {
        return;
    }
    const auto key = takenKeys_.find(keyOf(*slot));
    if (key != takenKeys_.end() && --key->second == 0) {
        takenKeys_.erase(key);
    }
    std::string().swap(*slot);
    // A name given up again may be free once more: the next allocations look from the start, as
    // they would have without the counters. This is the rare path (a name taken at publication,
    // an entry received again).
    nextSuffix_.clear();
}

bool IosTransferSink::pathTaken(const std::string& key, const IosDescriptor& folder, std::string_view name) const {
    // Whatever has the name takes it, a link too: a link is neither replaced nor followed.
    return takenKeys_.contains(key) || files_.existsIn(folder, name);
}

std::string IosTransferSink::keyOf(const std::string& path) {
    // "/" neither composes nor takes part in a letter's case context, so a path's key is its
    // parent's key, "/" and its last piece's key: a deep path costs the key of one piece.
    const auto slash = path.rfind('/');
    return slash == std::string::npos
               ? pathKey(path)
               : folderKey(path.substr(0, slash)) + "/" + pathKey(std::string_view(path).substr(slash + 1));
}

const std::string& IosTransferSink::folderKey(const std::string& path) {
    if (const auto found = keys_.find(path); found != keys_.end()) {
        return found->second;
    }
    auto key = keyOf(path);
    return keys_.emplace(path, std::move(key)).first->second;
}

std::shared_ptr<IosDescriptor> IosTransferSink::folder(const std::string& path, bool create) {
    auto found = folders_.find(path);
    if (found != folders_.end() && found->second.checked == operation_) {
        found->second.used = ++uses_;
        return found->second.descriptor;
    }
    std::shared_ptr<IosDescriptor> parent;
    std::string name;
    if (!path.empty()) {
        const auto slash = path.rfind('/');
        parent = folder(slash == std::string::npos ? std::string() : path.substr(0, slash), create);
        name = slash == std::string::npos ? path : path.substr(slash + 1);
        // Opening the parent may have made room.
        found = folders_.find(path);
    }
    if (found != folders_.end()) {
        auto& kept = found->second;
        if (path.empty() ? files_.rootIs(kept.identity) : files_.folderIs(*parent, name, kept.identity)) {
            kept.checked = operation_;
            kept.used = ++uses_;
            return kept.descriptor;
        }
        folders_.erase(found);
    }
    auto opened = std::make_shared<IosDescriptor>(path.empty() ? files_.openRootFolder()
                                                               : files_.openChild(*parent, name, create));
    auto identity = IosFileInfo::ofDescriptor(opened->get()).identity();
    const auto depth = path.empty() ? 0 : static_cast<std::size_t>(std::count(path.begin(), path.end(), '/')) + 1;
    keep(path, OpenFolder{opened, std::move(identity), operation_, ++uses_, depth});
    return opened;
}

void IosTransferSink::keep(const std::string& path, OpenFolder folder) {
    // Whether a kept folder is on the way to `path` where it stays: its parent, or an ancestor at a
    // checkpoint level.
    const auto guarded = [&](const std::string& kept, const OpenFolder& held) {
        if (held.depth >= folder.depth ||
            (held.depth + 1 != folder.depth && held.depth % kCheckpointLevels != 1 && held.depth != 0)) {
            return false;
        }
        return kept.empty() || (path.size() > kept.size() && path[kept.size()] == '/' && path.starts_with(kept));
    };
    std::size_t kept = 0;
    auto oldest = folders_.end();
    for (auto it = folders_.begin(); it != folders_.end(); ++it) {
        if (guarded(it->first, it->second)) {
            continue;
        }
        ++kept;
        if (oldest == folders_.end() || it->second.used < oldest->second.used) {
            oldest = it;
        }
    }
    if (kept >= kOpenFolders) {
        folders_.erase(oldest);
    }
    folders_.insert_or_assign(path, std::move(folder));
}

std::optional<IosFileInfo> IosTransferSink::infoOf(const std::string& path) {
    const auto slash = path.rfind('/');
    try {
        return slash == std::string::npos
                   ? files_.infoIn(*folder("", false), path)
                   : files_.infoIn(*folder(path.substr(0, slash), false), path.substr(slash + 1));
    } catch (const IosFileFailure& failure) {
        if (failure.code() == ENOENT) {
            return std::nullopt;
        }
        throw;
    }
}

void IosTransferSink::record(const std::function<void()>& write) {
    if (deferred_ != nullptr) {
        deferred_->push_back(write);
    } else {
        write();
    }
}

std::string IosTransferSink::allocateDirectory(std::int64_t jobId) {
    const auto base = directoryName(sender_, manifest_);
    auto candidate = base;
    // Ends: each round takes one more name, and a directory holds finitely many.
    for (std::int32_t n = 1;; ++n) {
        try {
            files_.createDirectory(candidate);
            break;
        } catch (const IosFileCollision&) {
            candidate = SafeName::withSuffix(base, n);
        }
    }
    return journal_.directory(jobId, candidate);
}

std::string IosTransferSink::allocateEntry(const TransferEntry& entry) {
    if (const auto* found = reservedPath(entry.id())) {
        return *found;
    }
    const auto& relative = entry.relativePath();
    const auto slash = relative.rfind('/');
    std::string parentDirectory;
    if (slash == std::string::npos) {
        if (!directory_) {
            throw runtime::StateError("receive sink is not prepared");
        }
        parentDirectory = *directory_;
    } else {
        const auto parent = byPath_.find(std::string_view(relative).substr(0, slash));
        if (parent == byPath_.end()) {
            throw runtime::StateError("entry parent is not in the manifest");
        }
        parentDirectory = allocateEntry(*parent->second);
    }
    const auto parent = folder(parentDirectory, true);

    const auto name = SafeName::file(slash == std::string::npos ? relative : relative.substr(slash + 1));
    auto leaf = name;
    const auto parentKey = folderKey(parentDirectory) + "/";
    auto& suffix = nextSuffix_[parentKey + pathKey(name)];
    if (suffix > 0) {
        leaf = SafeName::withSuffix(name, suffix);
    }
    const auto next = [&] { leaf = SafeName::withSuffix(name, ++suffix); };
    while (true) {
        while (pathTaken(parentKey + pathKey(leaf), *parent, leaf)) {
            next();
        }
        if (entry.kind() != TransferContentKind::FOLDER) {
            break;
        }
        try {
            files_.createDirectoryIn(*parent, leaf);
            break;
        } catch (const IosFileCollision&) {
            next();
        }
    }
    const auto candidate = parentDirectory + "/" + leaf;
    std::string reserved = candidate;
    if (deferred_ != nullptr) {
        // A first preparation: the row has no saved path yet, so the reservation is the candidate.
        record([this, jobId = id(), entryId = entry.id(), candidate] { journal_.path(jobId, entryId, candidate); });
    } else {
        reserved = journal_.path(id(), entry.id(), candidate);
    }
    if (reserved == candidate) {
        ++suffix;
    }
    setPath(entry.id(), reserved);
    return reserved;
}

wire::TransferEntryState IosTransferSink::prepareEntry(const TransferEntry& entry, std::stop_token stop) {
    const auto jobId = id();
    const bool folder = entry.kind() == TransferContentKind::FOLDER;
    auto row = journal_.entry(jobId, entry.id());

    if (isRow(row, TransferItemStatus::VERIFIED)) {
        bool intact = false;
        if (folder) {
            const auto facts = row.saved_path ? infoOf(*row.saved_path) : std::nullopt;
            intact = facts && facts->directory();
        } else {
            intact = row.saved_path && row.digest && files_.matches(*row.saved_path, row.bytes, *row.digest, stop);
        }
        if (intact) {
            return wire::TransferEntryState(entry.id(), storedResult(row));
        }
        // Removed or changed since it was published: received again.
        if (!folder) {
            deletePartial(entry.id());
        }
        journal_.state(jobId, TransferJobState::TRANSFERRING);
        journal_.reset(jobId, entry.id(), true);
        journal_.clearChunks(jobId, entry.id());
        erasePath(entry.id());
        row = journal_.entry(jobId, entry.id());
    }

    if (isRow(row, TransferItemStatus::FAILED)) {
        // Only a corrupt entry of an unfinished job is tried again; every other failure stands.
        const bool retry = row.failure == nameOf(TransferFailure::CORRUPT) &&
                           journal_.get(jobId).state != nameOf(TransferJobState::COMPLETED);
        if (!retry) {
            return wire::TransferEntryState(entry.id(), storedResult(row));
        }
        journal_.reset(jobId, entry.id(), false);
        row = journal_.entry(jobId, entry.id());
    }

    const auto path = allocateEntry(entry);
    if (folder) {
        this->folder(path, true);
        TransferItemResult result(entry.id(), TransferItemStatus::VERIFIED, 0, path);
        record([this, jobId, result] { journal_.result(jobId, result); });
        return wire::TransferEntryState(entry.id(), result);
    }

    // Published before, but stopped before its result was stored.
    if (row.digest && files_.matches(path, row.bytes, *row.digest, stop)) {
        TransferItemResult result(entry.id(), TransferItemStatus::VERIFIED, row.bytes, path);
        journal_.result(jobId, result, *row.digest);
        deletePartial(entry.id());
        journal_.clearChunks(jobId, entry.id());
        return wire::TransferEntryState(entry.id(), result);
    }

    auto kept = verifiedChunks(entry, stop);
    std::int64_t end = 0;
    std::int64_t held = 0;
    for (const auto& checkpoint : kept) {
        end = std::max(end, checkpoint.index() * kChunkSize + checkpoint.size());
        held += checkpoint.size();
    }
    const auto part = partial(entry.id());
    if (files_.info(part)) {
        files_.truncate(part, end);
    }
    if (entry.size()) {
        const auto missing = *entry.size() - held;
        if (missing > 0 && missing > std::max<std::int64_t>(files_.availableSpace() - kSpaceReserve, 0)) {
            return wire::TransferEntryState(entry.id(), failEntry(entry.id(), TransferFailure::NO_SPACE));
        }
    }
    return wire::TransferEntryState(entry.id(), std::move(kept));
}

// The stored checkpoints whose bytes in the partial file still have their digest and whose place
// fits the entry's known size; the others are forgotten, so their chunks are asked for again.
std::vector<wire::TransferChunkCheckpoint> IosTransferSink::verifiedChunks(const TransferEntry& entry,
                                                                           std::stop_token stop) {
    std::vector<wire::TransferChunkCheckpoint> kept;
    const auto part = partial(entry.id());
    for (const auto& checkpoint : journal_.chunks(id(), entry.id())) {
        runtime::throwIfStopped(stop);
        const std::int64_t offset = checkpoint.index() * kChunkSize;
        bool valid = true;
        if (entry.size()) {
            valid = offset < *entry.size() && checkpoint.size() == std::min(kChunkSize, *entry.size() - offset);
        }
        if (valid) {
            const auto bytes = files_.read(part, offset, checkpoint.size());
            valid = bytes && runtime::hex(crypto::Blake2b::hash256(*bytes)) == checkpoint.digest();
        }
        if (valid) {
            kept.push_back(checkpoint);
        } else {
            journal_.removeChunk(id(), entry.id(), checkpoint.index());
        }
    }
    return kept;
}

} // namespace tandrel::transfer
