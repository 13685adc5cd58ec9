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
// Any failure pauses the sink (the peer's cancel cancels it) and is rethrown. The chunks that
// arrived whole and verified are stored before the receive ends, however it ends, unless the
// transfer is given up (the peer's cancel, or `abandon`) or the storage failed.
class TransferReceiver {
public:
    // Called on the receiving thread as the bytes reached grow (a chunk verified and on its way
    // to the sink) and after every entry; a failure ends the run.
    using Progress = std::function<void(const TransferProgress&)>;

    TransferReceiver() = delete;

    // `approved` must be a RECEIVE grant ("receive permission required") that the sink's
    // manifest and sender fit; the sink is untouched when either check fails. `abandon`, triggered
    // with `stop` when the user cancels, also ends the chunk writes under way: nothing is kept.
    static TransferReport receive(const ApprovedTransfer& approved, TransferSink& sink, const Progress& progress,
                                  std::stop_token stop = {}, std::stop_token abandon = {});
};

} // namespace tandrel::transfer
