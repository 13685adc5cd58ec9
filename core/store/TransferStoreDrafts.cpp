// Drafts: sends to a device that is not trusted yet, waiting for pairing.
#include "runtime/Failure.h"
#include "runtime/Text.h"
#include "store/DatabaseException.h"
#include "store/StoredManifest.h"
#include "store/TransferStore.h"

#include <iostream>
#include <utility>

namespace tandrel::store {

namespace {

// Tells the two stored target forms apart when a row is read back: text with this prefix is a
// service id, other text goes to the link parser. A service id without it would be saved as it is
// but read back as a link.
constexpr std::string_view kServiceIdPrefix = "mdns:";

// A Nearby target is kept as its service id, a Direct one as its connect link.
std::string targetText(const device::ConnectionTarget& target) {
    if (const auto* nearby = target.as<device::ConnectionTarget::Nearby>()) {
        return nearby->serviceId();
    }
    if (const auto* direct = target.as<device::ConnectionTarget::Direct>()) {
        return direct->qr();
    }
    // A target that is neither Nearby nor Direct has no stored form here, so saveDraft fails on it
    // before it writes a row.
    throw runtime::StateError("legacy targets cannot send general content");
}

device::ConnectionTarget targetOf(const std::string& text) {
    if (text.starts_with(kServiceIdPrefix)) {
        return device::ConnectionTarget::Nearby(text);
    }
    return device::ConnectionTarget::parse(text);
}

} // namespace

// Rebuilds the references by entry id, moving the strings out of the fetched rows. saveDraft
// compares the result with new content and draftOf restores content from it. A transfer id without
// source rows gives an empty result, not an error.
TransferStore::Sources TransferStore::draftSources(std::string_view transferId) const {
    Sources sources;
    for (auto& row : queries_.transferDraftSources(transferId).executeAsList()) {
        sources.emplace(std::move(row.entry_id),
                        transfer::ContentReference(std::move(row.source_token), std::move(row.source_version)));
    }
    return sources;
}

void TransferStore::saveDraft(const transfer::SelectedContent& content, const device::ConnectionTarget& target,
                              std::string_view name) {
    database_.transaction([&] {
        if (!content.readyToSend() || runtime::isBlank(name)) {
            throw runtime::ArgumentError("draft is not ready");
        }
        const std::string text = targetText(target);
        const auto stored = StoredManifest::of(content.manifest());
        const std::string& transferId = content.manifest().transferId();
        // Saving again under one transfer id passes only with the same manifest digest, target
        // text and sources: a draft for "mdns:a" saved again for "mdns:b" throws. The name is not
        // compared, so a new name alone is no conflict.
        if (const auto draft = queries_.transferDraft(transferId).executeAsOneOrNull()) {
            if (draft->manifest_digest != stored.digest || draft->target != text ||
                draftSources(transferId) != content.sources()) {
                throw runtime::StateError("draft is already bound to different content or target");
            }
        }
        // An outgoing transfer under this id means the draft is already past pairing; without this
        // test a draft row could stand beside the real transfer.
        if (queries_.outgoingTransfer(transferId).executeAsOneOrNull()) {
            throw runtime::StateError("draft was already paired");
        }
        const std::int64_t createdAt = clock_();
        const std::int64_t updatedAt = clock_();
        // A repeated save of the same draft gets here too, with its row already stored, so a
        // change to either insert statement has to keep that case working.
        queries_.insertTransferDraft(transferId, text, name, stored.encoded, stored.digest, createdAt, updatedAt);
        for (const auto& [entryId, reference] : content.sources()) {
            queries_.insertTransferDraftSource(transferId, entryId, reference.token(), reference.version());
        }
    });
}

TransferDraft TransferStore::draftOf(const Transfer_draft& row) const {
    auto manifest = decodeManifest(row.manifest);
    // Two separate ties: the id binds the manifest to this row's key, and the digest of the
    // manifest encoded anew must equal the one saveDraft stored.
    if (manifest.transferId() != row.transfer_id || StoredManifest::of(manifest).digest != row.manifest_digest) {
        throw runtime::StateError("stored draft manifest changed");
    }
    // Restored before the content is built, because the content takes the manifest by move and
    // leaves nothing to read afterwards.
    auto job = transfer::TransferJob::restore(manifest, transfer::TransferDirection::SEND, std::nullopt,
                                              transfer::valueOf<transfer::TransferJobState>(row.state),
                                              valueOrNone<transfer::TransferPauseReason>(row.pause_reason), {},
                                              std::nullopt, valueOrNone<transfer::TransferFailure>(row.failure));
    auto target = targetOf(row.target);
    transfer::SelectedContent content(std::move(manifest), draftSources(row.transfer_id));
    return TransferDraft(std::move(job), std::move(content), std::move(target), row.remote_name);
}

std::vector<TransferDraft> TransferStore::drafts() const {
    std::vector<TransferDraft> drafts;
    for (const auto& row : queries_.allTransferDrafts().executeAsList()) {
        try {
            drafts.push_back(draftOf(row));
        } catch (const DatabaseException&) {
            // Handlers are tried in order, so this one has to stand before the Failure handler: a
            // database error ends the whole read instead of passing for one damaged row.
            throw;
        } catch (const runtime::Failure& damaged) {
            // Drafts are read at every start of the transfer stack: one damaged row must not keep
            // it from starting. The row stays as it is; the line names only the failure.
            std::clog << "Tandrel skipped a damaged transfer draft: " << damaged.typeName() << ": " << damaged.message()
                      << std::endl;
        }
    }
    return drafts;
}

void TransferStore::draftState(const transfer::TransferJob& job) {
    // Refuses a receive, or a job that already has a peer, before the draft row under its id is
    // touched.
    if (job.direction() != transfer::TransferDirection::SEND || job.peer()) {
        throw runtime::ArgumentError("only unpaired drafts have draft state");
    }
    queries_.updateTransferDraftState(transfer::nameOf(job.state()), nameOrNull(job.pauseReason()),
                                      nameOrNull(job.failure()), clock_(), job.transferId());
}

std::optional<std::string> TransferStore::draftName(std::string_view transferId) const {
    auto draft = draftRow(transferId);
    if (!draft) {
        return std::nullopt;
    }
    // The row is this call's own copy, so its name can be moved out.
    return std::move(draft->remote_name);
}

std::optional<Transfer_draft> TransferStore::draftRow(std::string_view transferId) const {
    return queries_.transferDraft(transferId).executeAsOneOrNull();
}

} // namespace tandrel::store
