#pragma once

#include "transfer/model/TransferProgress.h"
#include "transfer/stream/ApprovedTransfer.h"
#include "transfer/stream/TransferReport.h"
#include "transfer/stream/TransferSink.h"

#include <functional>
#include <stop_token>

namespace tandrel::transfer {

// The receiving side of the data phase of one general transfer, run on an accepted RECEIVE
// grant: tells the sender what the sink already holds, takes each entry's chunks in order
// (checking place, size and digest), has them stored, has each entry finished or failed at its
// end or abort, answers every entry, reports all results and waits for the sender's Bye.
//
// A bad chunk digest, a storage failure or an end that does not match the stored chunks fails
// the entry, not the transfer; an entry whose first verdict is CORRUPT is received once more.
// Any failure pauses the sink (the peer's cancel cancels it) and is rethrown.
class TransferReceiver {
public:
    // Called after every stored chunk and every entry; a failure ends the run.
    using Progress = std::function<void(const TransferProgress&)>;

    TransferReceiver() = delete;

    // `approved` must be a RECEIVE grant ("receive permission required") that the sink's
    // manifest and sender fit; the sink is untouched when either check fails.
    static TransferReport receive(const ApprovedTransfer& approved, TransferSink& sink, const Progress& progress,
                                  std::stop_token stop = {});
};

} // namespace tandrel::transfer
