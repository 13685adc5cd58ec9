/*
 * Gathers entries into a flat list with unique ids and paths, then turns it into a manifest with
 * its sources. Entries go in through `add`, and a folder has to be added before its contents,
 * whose paths are built from its own. `include` replays another selection through `add`, so its
 * entries get new ids and names free of clashes. Items that could not be read are kept in a
 * separate list and handed on with the result. `joinSelections` merges several selections this
 * way.
 */
#include "transfer/model/ContentManifestBuilder.h"

#include "crypto/Blake2b.h"
#include "crypto/Sodium.h"
#include "runtime/Failure.h"
#include "runtime/Text.h"
#include "transfer/model/NoAvailableContent.h"
#include "transfer/model/SafeName.h"
#include "transfer/model/UnicodeText.h"

#include <array>
#include <deque>
#include <utility>

namespace tandrel::transfer {

namespace {

constexpr std::size_t kTransferIdBytes = 16;
constexpr std::size_t kVersionDigestBytes = 16;

// The extensions are in lower case because the lookup lowers the name's extension before
// comparing.
constexpr auto kMediaTypes = std::to_array<std::pair<std::string_view, std::string_view>>({
    {"jpg", "image/jpeg"},      {"jpeg", "image/jpeg"},      {"jpe", "image/jpeg"},     {"png", "image/png"},
    {"gif", "image/gif"},       {"heic", "image/heic"},      {"heif", "image/heif"},    {"webp", "image/webp"},
    {"avif", "image/avif"},     {"bmp", "image/bmp"},        {"tif", "image/tiff"},     {"tiff", "image/tiff"},
    {"mp4", "video/mp4"},       {"mov", "video/quicktime"},  {"qt", "video/quicktime"}, {"m4v", "video/x-m4v"},
    {"avi", "video/x-msvideo"}, {"mkv", "video/x-matroska"}, {"webm", "video/webm"},    {"txt", "text/plain"},
});

// "a/b/c" gives "a/b"; a path without a slash gives an empty view, which `include` takes to mean a
// root.
std::string_view parentPath(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? std::string_view() : path.substr(0, slash);
}

std::string_view lastSegment(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

} // namespace

std::string newTransferId() {
    return runtime::hex(crypto::Sodium::randomBytes(kTransferIdBytes));
}

// Goes by what follows the last dot: "photo.JPG" is looked up as "jpg" and gives image/jpeg. A
// name without a dot, or ending in one, has no type.
std::optional<std::string> mediaTypeFromName(std::string_view name) {
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos) {
        return std::nullopt;
    }
    const std::string extension = unicode::lowerCase(name.substr(dot + 1));
    for (const auto& [known, mediaType] : kMediaTypes) {
        if (extension == known) {
            return std::string(mediaType);
        }
    }
    return std::nullopt;
}

ContentManifestBuilder::ContentManifestBuilder() : ContentManifestBuilder(newTransferId()) {}

ContentManifestBuilder::ContentManifestBuilder(std::string transferId) : transferId_(std::move(transferId)) {}

const TransferEntry& ContentManifestBuilder::add(std::string_view name, TransferContentKind kind,
                                                 std::optional<std::int64_t> size,
                                                 std::optional<ContentReference> reference,
                                                 std::optional<std::string> parentId,
                                                 std::optional<std::string> mediaType) {
    // The two sides are equal in both bad cases: a folder that has a source, and any other kind
    // that lacks one.
    if ((kind == TransferContentKind::FOLDER) == reference.has_value()) {
        throw runtime::ArgumentError("readable entries need a source");
    }
    std::string prefix;
    if (parentId) {
        const auto parent = indexById_.find(*parentId);
        if (parent == indexById_.end()) {
            throw runtime::StateError("unknown parent entry");
        }
        const TransferEntry& folder = entries_[parent->second];
        if (folder.kind() != TransferContentKind::FOLDER) {
            throw runtime::ArgumentError("entry parent must be a folder");
        }
        // Copied out of the folder entry, so the new path does not depend on a reference into
        // `entries_` when the list grows.
        prefix = folder.relativePath() + "/";
    }
    const std::string safeName = SafeName::file(name);
    std::string path = prefix + safeName;
    // Bounded by the number of entries: each taken path blocks at most one suffix.
    for (std::int32_t n = 1; paths_.contains(path); ++n) {
        // The suffix goes on the original safe name at each try, so suffixes do not pile up.
        path = prefix + SafeName::withSuffix(safeName, n);
    }
    // The id is worked out before the list grows, so the number in it is the entry's own index,
    // starting with "e0".
    entries_.push_back(TransferEntry(entryId(reference), std::move(path), kind, size, std::move(mediaType)));
    const TransferEntry& entry = entries_.back();
    paths_.insert(entry.relativePath());
    indexById_.emplace(entry.id(), entries_.size() - 1);
    if (reference) {
        references_.insert_or_assign(entry.id(), std::move(*reference));
    }
    return entry;
}

// The position keeps ids unique within the builder, and the digest ties an id to the version of
// its source. The third entry is "e2" without a version, or "e2-" and the first 16 digest bytes in
// hex with one.
std::string ContentManifestBuilder::entryId(const std::optional<ContentReference>& reference) const {
    std::string id = "e" + std::to_string(entries_.size());
    if (reference && reference->version()) {
        const std::string& version = *reference->version();
        const auto digest =
            crypto::Blake2b::hash256(std::span(reinterpret_cast<const std::uint8_t*>(version.data()), version.size()));
        id += "-" + runtime::hex(std::span(digest).first(kVersionDigestBytes));
    }
    return id;
}

void ContentManifestBuilder::unavailable(std::string name, ContentAccessFailure reason) {
    unavailable_.emplace_back(std::move(name), reason);
}

// Walks the selection from its roots down, so a folder has its new id before its children ask for
// it. The lookup maps use views into the selection's own strings, which therefore have to outlive
// the walk.
void ContentManifestBuilder::include(const SelectedContent& selection) {
    const auto& entries = selection.manifest().entries();
    std::unordered_map<std::string_view, const TransferEntry*> byId;
    std::unordered_map<std::string_view, std::vector<const TransferEntry*>> childrenByPath;
    for (const TransferEntry& entry : entries) {
        byId.emplace(entry.id(), &entry);
        // Entries without a slash are left out here, because the walk starts from the manifest's
        // root ids.
        if (entry.relativePath().find('/') != std::string::npos) {
            childrenByPath[parentPath(entry.relativePath())].push_back(&entry);
        }
    }
    std::deque<const TransferEntry*> work;
    for (const std::string& rootId : selection.manifest().rootIds()) {
        work.push_back(byId.at(rootId));
    }
    // Old folder path -> the id this builder gave that folder.
    std::unordered_map<std::string_view, std::string> newIds;
    while (!work.empty()) {
        const TransferEntry& entry = *work.front();
        work.pop_front();
        const std::string_view oldPath = entry.relativePath();
        const std::string_view oldParent = parentPath(oldPath);
        std::optional<std::string> newParent;
        if (!oldParent.empty()) {
            // Looked up by the old path, so children follow their folder even when `add` had to
            // give it another name.
            newParent = newIds.at(oldParent);
        }
        std::optional<ContentReference> reference;
        if (const auto source = selection.sources().find(entry.id()); source != selection.sources().end()) {
            reference = source->second;
        }
        newIds.emplace(
            oldPath,
            add(lastSegment(oldPath), entry.kind(), entry.size(), reference, newParent, entry.mediaType()).id());
        if (entry.kind() == TransferContentKind::FOLDER) {
            if (const auto children = childrenByPath.find(oldPath); children != childrenByPath.end()) {
                // Going in at the front puts a folder's contents right after it. With roots A and
                // B, and a1 and a2 inside A, the order is A, a1, a2, B.
                work.insert(work.begin(), children->second.begin(), children->second.end());
            }
        }
    }
    unavailable_.insert(unavailable_.end(), selection.unavailable().begin(), selection.unavailable().end());
}

// Throws when there are unavailable items and no entries at all, whatever `allowPartial` says. A
// builder with neither gives an empty list.
std::vector<std::string> ContentManifestBuilder::rootIds() const {
    if (entries_.empty() && !unavailable_.empty()) {
        throw NoAvailableContent(unavailable_);
    }
    std::vector<std::string> ids;
    for (const TransferEntry& entry : entries_) {
        if (entry.relativePath().find('/') == std::string::npos) {
            ids.push_back(entry.id());
        }
    }
    return ids;
}

// Copies the lists, so the builder can take more entries and build again.
SelectedContent ContentManifestBuilder::build(bool allowPartial) const& {
    return SelectedContent(TransferManifest(transferId_, rootIds(), entries_), references_, unavailable_, allowPartial);
}

SelectedContent ContentManifestBuilder::build(bool allowPartial) && {
    // Taken before anything is cleared or moved, since it reads the entries and the unavailable
    // items. If it throws, the builder is unchanged.
    auto roots = rootIds();
    // The lookups go first, so that their room serves the selection being made, and the entries
    // keep no room to grow.
    paths_ = {};
    indexById_ = {};
    entries_.shrink_to_fit();
    return SelectedContent(TransferManifest(std::move(transferId_), std::move(roots), std::move(entries_)),
                           std::move(references_), std::move(unavailable_), allowPartial);
}

// A single selection is not rebuilt but only renamed with a new transfer id. Several are included
// in the order given, so on a name clash the earlier one keeps its name.
SelectedContent joinSelections(const std::vector<SelectedContent>& selections, bool allowPartial) {
    if (selections.size() == 1) {
        return selections.front().renamed(newTransferId(), allowPartial);
    }
    ContentManifestBuilder builder;
    for (const auto& selection : selections) {
        builder.include(selection);
    }
    // The move selects the overload of `build` that hands the lists over instead of copying them.
    return std::move(builder).build(allowPartial);
}

} // namespace tandrel::transfer
