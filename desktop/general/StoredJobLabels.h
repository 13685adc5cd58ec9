#pragma once

#include "store/Store.h"
#include "transfer/model/TransferJob.h"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace tandrel::ios {

// What the job list shows of each job's stored row or draft: the other device's name, the
// destination and when the row was last written. A row holds its job's whole request, and SQLite
// reads a column stored after it only by walking the request's pages, so reading every row for
// every list would make each progress step cost every entry of every job shown. A row's name and
// destination never change, nor does an ended job's last write until it runs again: each is read
// once and kept while its job is listed.
class StoredJobLabels {
public:
    struct Label {
        std::string remoteName;
        std::optional<std::string> destinationRoot;
        std::optional<std::int64_t> updatedAt;
        bool operator==(const Label&) const = default;
    };

    // The labels of `jobs`, in their order: none for a job with neither a row nor a draft. A job
    // with a peer is looked up by its row (by its draft while it has none), one without by its
    // draft; a job that has ended is read again once, so that its time is that of its end. Any
    // thread; calls are serialised.
    // Labels kept from another store (a stack started again) are dropped first.
    std::vector<std::optional<Label>> read(const std::shared_ptr<store::Store>& store,
                                           const std::vector<transfer::TransferJob>& jobs);

private:
    struct Kept {
        Label label;
        // The request of the ended job `label` was read for; none while the job runs. A job that
        // runs again is a new job with a new request, so one listed ended with another request
        // ran since, even when the lists that showed it running were collapsed into one refresh.
        std::weak_ptr<const void> endedRequest;
    };

    std::mutex lock_;
    std::weak_ptr<store::Store> store_;
    std::map<std::string, Kept> kept_;
};

} // namespace tandrel::ios
