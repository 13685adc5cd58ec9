/*
 * Builds manifests and refuses any set of entries that is not a complete tree. The public
 * constructor and summary both go through bodyOf, which runs checkEntries first, then adds up the
 * sizes, moves the entries into a Contents and indexes them by id. renamed skips that work: it
 * makes a new Body around the same Contents. After construction nothing here writes to a body, so
 * findEntry reads it without a lock.
 */
#include "transfer/model/TransferManifest.h"

#include "runtime/Failure.h"
#include "runtime/Text.h"
#include "transfer/model/SafeName.h"

#include <algorithm>
#include <limits>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace tandrel::transfer {

namespace {

using EntryLookup = std::unordered_map<std::string_view, const TransferEntry*>;

bool isTopLevel(const TransferEntry& entry) {
    return entry.relativePath().find('/') == std::string::npos;
}

void requireTransferId(const std::string& transferId) {
    if (runtime::isBlank(transferId)) {
        throw runtime::ArgumentError("transfer id is empty");
    }
}

// Throws ArgumentError at the first broken rule. Order matters: later checks rely on ids, paths
// and roots already being free of duplicates.
void checkEntries(const std::string& transferId, const std::vector<std::string>& rootIds,
                  const std::vector<TransferEntry>& entries) {
    requireTransferId(transferId);
    if (rootIds.empty() || entries.empty()) {
        throw runtime::ArgumentError("empty transfer manifest");
    }
    EntryLookup byId;
    EntryLookup byPath;
    for (const TransferEntry& entry : entries) {
        // A repeated id or path overwrites the earlier one and leaves the map smaller than the
        // list: three entries with two ids give a size of 2. The keys are views into `entries`, so
        // the maps must not outlive this call.
        byId[entry.id()] = &entry;
        byPath[entry.relativePath()] = &entry;
    }
    if (byId.size() != entries.size()) {
        throw runtime::ArgumentError("duplicate entry id");
    }
    if (byPath.size() != entries.size()) {
        throw runtime::ArgumentError("duplicate entry path");
    }
    const std::unordered_set<std::string_view> roots(rootIds.begin(), rootIds.end());
    if (roots.size() != rootIds.size()) {
        throw runtime::ArgumentError("duplicate root id");
    }
    if (!std::all_of(rootIds.begin(), rootIds.end(), [&](const std::string& id) { return byId.contains(id); })) {
        throw runtime::ArgumentError("unknown root id");
    }
    // Every root is a known entry and no root repeats, so the sets are equal exactly when each
    // top-level entry is a root and their counts agree.
    const auto topLevel = std::count_if(entries.begin(), entries.end(), isTopLevel);
    const bool rootsMatch = static_cast<std::size_t>(topLevel) == roots.size() &&
                            std::all_of(entries.begin(), entries.end(), [&](const TransferEntry& entry) {
                                return !isTopLevel(entry) || roots.contains(entry.id());
                            });
    if (!rootsMatch) {
        throw runtime::ArgumentError("roots must match top-level entries");
    }
    for (const TransferEntry& entry : entries) {
        const std::string_view path = entry.relativePath();
        // Only the direct parent is looked up. For "a/b/c" that is "a/b", which as an entry itself
        // needs "a", so each chain of folders reaches a top-level entry.
        const std::size_t slash = path.rfind('/');
        if (slash == std::string_view::npos) {
            continue;
        }
        const auto parent = byPath.find(path.substr(0, slash));
        if (parent == byPath.end() || parent->second->kind() != TransferContentKind::FOLDER) {
            throw runtime::ArgumentError("entry parent must be a folder");
        }
    }
}

} // namespace

TransferManifest::TransferManifest(std::string transferId, std::vector<std::string> rootIds,
                                   std::vector<TransferEntry> entries)
    : body_(bodyOf(std::move(transferId), std::move(rootIds), std::move(entries))) {}

std::shared_ptr<TransferManifest::Body>
TransferManifest::bodyOf(std::string transferId, std::vector<std::string> rootIds, std::vector<TransferEntry> entries) {
    checkEntries(transferId, rootIds, entries);
    constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
    std::int64_t known = 0;
    bool allKnown = true;
    for (const TransferEntry& entry : entries) {
        if (!entry.size()) {
            // One unknown size leaves the total unknown, yet the loop goes on so that knownBytes
            // covers the others.
            allKnown = false;
            continue;
        }
        // Comparing with the room left avoids a signed overflow in the sum itself: with known at
        // kMax - 10, a size of 11 is refused and 10 still fits.
        if (*entry.size() > kMax - known) {
            throw runtime::ArgumentError("manifest size overflow");
        }
        known += *entry.size();
    }
    auto contents = std::make_shared<Contents>();
    contents->entries = std::move(entries);
    contents->knownBytes = known;
    contents->totalBytes = allKnown ? std::optional(known) : std::nullopt;
    // The index is built only after the entries have reached their final place, because its keys
    // are views into their ids.
    for (std::size_t i = 0; i < contents->entries.size(); ++i) {
        contents->indexById.emplace(contents->entries[i].id(), i);
    }
    auto body = std::make_shared<Body>();
    body->transferId = std::move(transferId);
    body->rootIds = std::move(rootIds);
    body->contents = std::move(contents);
    return body;
}

TransferManifest TransferManifest::renamed(std::string transferId) const {
    // The id is the only thing that changes, so it is the only thing checked again. The new body
    // starts without a digest, and bindingDigest computes one for it.
    requireTransferId(transferId);
    auto body = std::make_shared<Body>();
    body->transferId = std::move(transferId);
    body->rootIds = body_->rootIds;
    body->contents = body_->contents;
    body->summarized = body_->summarized;
    body->summarizedEntries = body_->summarizedEntries;
    return TransferManifest(std::move(body));
}

TransferManifest TransferManifest::summaryOf(const TransferManifest& manifest) {
    if (manifest.summarized()) {
        return manifest;
    }
    // Neither front() nor the dereference can fail here: checkEntries demands at least one root
    // and a known entry for each.
    return summary(manifest.transferId(), manifest.findEntry(manifest.rootIds().front())->relativePath(),
                   manifest.totalBytes(), manifest.entries().size());
}

TransferManifest TransferManifest::summary(std::string transferId, std::string name, std::optional<std::int64_t> bytes,
                                           std::optional<std::size_t> entries) {
    // Only a count of exactly 0 is refused; an absent count compares unequal to 0 and is kept as
    // unknown.
    if (entries == 0U) {
        throw runtime::ArgumentError("empty transfer manifest");
    }
    // Whole UTF-8 and, at 252 bytes or more, a valid top-level name.
    name.resize(runtime::cutUtf8(name, SafeName::kMaxBytes).size());
    std::string id(kSummaryId);
    // The single entry is also the single root, so the summary passes the same checks as a whole
    // request.
    auto body = bodyOf(std::move(transferId), {id},
                       {TransferEntry(id, std::move(name), TransferContentKind::FILE, bytes, std::nullopt)});
    body->summarized = true;
    body->summarizedEntries = entries;
    return TransferManifest(std::move(body));
}

const TransferEntry* TransferManifest::findEntry(std::string_view id) const noexcept {
    const auto& contents = *body_->contents;
    const auto it = contents.indexById.find(id);
    return it == contents.indexById.end() ? nullptr : &contents.entries[it->second];
}

} // namespace tandrel::transfer
