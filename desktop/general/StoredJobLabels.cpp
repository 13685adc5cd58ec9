#include "desktop/general/StoredJobLabels.h"

#include "runtime/Text.h"

#include <utility>

namespace tandrel::ios {
namespace {

// A job without a peer is a draft until it is paired; once paired it has a row of its own.
std::string keyOf(const transfer::TransferJob& job) {
    return job.id() + (job.peer() ? ":" + runtime::hex(job.peer()->bytes()) : std::string(":draft"));
}

// A job with a peer is labelled by its row, and until that is written by its draft; one without
// a peer by its draft alone. `lasting` tells whether the label is one to keep: a paired job's label
// taken from its draft gives way to its row's once that is written.
struct Found {
    StoredJobLabels::Label label;
    bool lasting = false;
};

std::optional<Found> lookUp(store::Store& store, const transfer::TransferJob& job) {
    if (job.peer()) {
        if (auto row = store.transfers().find(*job.peer(), job.direction(), job.transferId())) {
            return Found{{std::move(row->remote_name), std::move(row->destination_root), row->updated_at}, true};
        }
    }
    if (auto draft = store.transfers().draftRow(job.transferId())) {
        return Found{{std::move(draft->remote_name), std::nullopt, draft->updated_at}, !job.peer()};
    }
    return std::nullopt;
}

std::weak_ptr<const void> endedRequest(const transfer::TransferJob& job) {
    return job.terminal() ? job.manifest().body() : std::weak_ptr<const void>();
}

} // namespace

std::vector<std::optional<StoredJobLabels::Label>>
StoredJobLabels::read(const std::shared_ptr<store::Store>& store, const std::vector<transfer::TransferJob>& jobs) {
    std::lock_guard guard(lock_);
    if (store_.owner_before(store) || store.owner_before(store_)) {
        kept_.clear();
        store_ = store;
    }
    std::map<std::string, Kept> listed;
    std::vector<std::optional<Label>> labels;
    labels.reserve(jobs.size());
    for (const auto& job : jobs) {
        std::string key = keyOf(job);
        const bool ended = job.terminal();
        auto kept = kept_.extract(key);
        if (kept.empty() || (ended && !job.manifest().sameAs(kept.mapped().endedRequest))) {
            auto found = lookUp(*store, job);
            if (!found) {
                labels.emplace_back();
                continue;
            }
            labels.push_back(found->label);
            if (found->lasting) {
                listed.insert_or_assign(std::move(key), Kept{std::move(found->label), endedRequest(job)});
            }
            continue;
        }
        // A job that runs again (a request asked anew) is read again at its next end.
        kept.mapped().endedRequest = endedRequest(job);
        labels.push_back(kept.mapped().label);
        listed.insert(std::move(kept));
    }
    kept_ = std::move(listed);
    return labels;
}

} // namespace tandrel::ios
