#pragma once

#include "transfer/model/TransferEntry.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace tandrel::transfer {

// What one transfer carries: its id and a tree of entries, parents found by path. Every rule is
// checked when a manifest is built, so one that exists is valid.
//
// A manifest is a handle on one immutable body: copies share it, and two manifests are the same
// only when they share one body (`sameAs`); there is no value equality.
class TransferManifest {
public:
    TransferManifest(std::string transferId, std::vector<std::string> rootIds, std::vector<TransferEntry> entries);

    const std::string& transferId() const noexcept { return body_->transferId; }
    const std::vector<std::string>& rootIds() const noexcept { return body_->rootIds; }
    const std::vector<TransferEntry>& entries() const noexcept { return body_->contents->entries; }

    // The sum of all sizes, an unknown size counting 0.
    std::int64_t knownBytes() const noexcept { return body_->contents->knownBytes; }
    // knownBytes when every size is known.
    std::optional<std::int64_t> totalBytes() const noexcept { return body_->contents->totalBytes; }

    // The entry with this id, or null.
    const TransferEntry* findEntry(std::string_view id) const noexcept;

    // How many entries the request held: entries().size(), or for a summary the count of the request
    // it stands for (none when that count was not kept, as in a summary an earlier version stored).
    std::optional<std::size_t> entryCount() const noexcept {
        return body_->summarized ? body_->summarizedEntries : std::optional(body_->contents->entries.size());
    }
    // Whether this is a summary (summaryOf) rather than a whole request.
    bool summarized() const noexcept { return body_->summarized; }

    // What is kept of a request that ended before its user approved it: the same transfer id and
    // one file entry, kSummaryId, named as the first root (cut to 255 bytes) and as large as the
    // whole request (unknown when any size is), with the request's entry count. A few hundred bytes
    // whatever the request held; the summary of a summary is the same.
    static constexpr std::string_view kSummaryId = "summary";
    static TransferManifest summaryOf(const TransferManifest& manifest);
    // A summary as it was stored: its name, its size and the count of the request it stands for.
    static TransferManifest summary(std::string transferId, std::string name, std::optional<std::int64_t> bytes,
                                    std::optional<std::size_t> entries);
    // The same roots and entries as another transfer: they are shared, not copied, so a large
    // selection sent as it stands costs no second tree. A new body, so not `sameAs` this one.
    TransferManifest renamed(std::string transferId) const;

    // The binding digest of this manifest, made by `compute` the first time any holder asks and
    // kept with the body, so the parties that bind one large manifest do not each encode it again.
    // `compute` gives the same text for the same manifest; a failure keeps nothing.
    template <class Compute> const std::string& bindingDigest(Compute&& compute) const {
        std::call_once(body_->digestOnce, [&] { body_->digest = std::forward<Compute>(compute)(); });
        return body_->digest;
    }

    bool sameAs(const TransferManifest& other) const noexcept { return body_ == other.body_; }
    // The body held without keeping it: a holder that only needs to know the manifest again while
    // others hold it. An expired one is the same as no manifest made since.
    std::weak_ptr<const void> body() const noexcept { return body_; }
    bool sameAs(const std::weak_ptr<const void>& body) const noexcept {
        return !body.owner_before(body_) && !body_.owner_before(body);
    }

private:
    // The entries and what is known of them alone, apart from the transfer they go in: bodies
    // that differ only in their transfer id share one.
    struct Contents {
        std::vector<TransferEntry> entries;
        std::int64_t knownBytes = 0;
        std::optional<std::int64_t> totalBytes;
        // Views into `entries`, which never change once made.
        std::unordered_map<std::string_view, std::size_t> indexById;
    };
    struct Body {
        std::string transferId;
        std::vector<std::string> rootIds;
        std::shared_ptr<const Contents> contents;
        bool summarized = false;
        std::optional<std::size_t> summarizedEntries;
        // Made once on first use; the values above never change, so neither does it.
        mutable std::once_flag digestOnce;
        mutable std::string digest;
    };

    static std::shared_ptr<Body> bodyOf(std::string transferId, std::vector<std::string> rootIds,
                                        std::vector<TransferEntry> entries);
    explicit TransferManifest(std::shared_ptr<const Body> body) noexcept : body_(std::move(body)) {}

    std::shared_ptr<const Body> body_;
};

} // namespace tandrel::transfer
