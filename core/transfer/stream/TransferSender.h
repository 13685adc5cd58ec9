#pragma once

#include "store/Store.h"
#include "transfer/model/TransferProgress.h"
#include "transfer/stream/ApprovedTransfer.h"
#include "transfer/stream/TransferReport.h"
#include "transfer/stream/TransferSource.h"

#include <functional>
#include <stop_token>

namespace tandrel::transfer {

// The sending side of the data phase of one general transfer, run on an accepted SEND grant:
// reads the receiver's plan, streams every unfinished entry in 8 MiB chunks with their digests
// (re-reading but not resending the chunks the receiver holds), collects a verdict per entry
// (sending an entry once more after a first CORRUPT), checks the final results and says Bye. The
// job is TRANSFERRING in the store before any data moves, and COMPLETED with its results after.
// Keeps nothing between runs.
class TransferSender {
public:
    // Called after every chunk, sent or skipped, and after every entry; a failure ends the run.
    using Progress = std::function<void(const TransferProgress&)>;

    TransferSender() = delete;

    // `approved` must be a SEND grant for `source`'s manifest ("send permission required", or
    // the grant's own refusal, before anything is stored). A failure once the job is
    // TRANSFERRING leaves it CANCELLED (the peer cancelled) or PAUSED for NETWORK, and is
    // rethrown unchanged.
    static TransferReport send(const ApprovedTransfer& approved, const TransferSource& source, store::Store& store,
                               const Progress& progress, std::stop_token stop = {});
};

} // namespace tandrel::transfer
