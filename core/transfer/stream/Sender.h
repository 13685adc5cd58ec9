#pragma once

#include "transfer/model/TransferStats.h"
#include "transfer/stream/AssetSource.h"
#include "transfer/stream/SendProgress.h"
#include "wire/MessageChannel.h"

#include <cstddef>
#include <functional>
#include <stop_token>

namespace tandrel::transfer {

// The older asset-stream sender of the computer mode: offers the source's assets in batches,
// streams what the computer lacks (only the missing chunks of a resumed asset), each chunk with
// its digest and each asset ended by its size, chunk count and digest, and counts the verdicts.
// An asset whose first verdict is CORRUPT is streamed once more in full. Stores nothing and never
// closes the channel, except after a protocol violation.
class Sender {
public:
    // Assets offered per Offer message.
    static constexpr std::size_t kBatchSize = 500;

    // Called, and awaited, with a snapshot after every step.
    using Progress = std::function<void(const SendProgress&)>;

    Sender() = delete;

    // The counts once Bye has been sent. A failing source aborts only its asset; failures of the
    // channel, of list and of the progress callback end the send.
    static TransferStats send(wire::MessageChannel& channel, AssetSource& source, const Progress& progress,
                              std::stop_token stop = {});
};

} // namespace tandrel::transfer
