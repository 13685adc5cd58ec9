/*
 * Keeps a request's own snapshot of the manifest and leads acceptance and refusal alike through
 * decide, where a one-shot result settles which call counts.
 */
#include "transfer/stream/IncomingTransfer.h"

#include "transfer/stream/ManifestSnapshot.h"

namespace tandrel::transfer {

IncomingTransfer::IncomingTransfer(device::DeviceIdentity sender, std::string senderName,
                                   const TransferManifest& manifest, std::string destination,
                                   std::shared_ptr<runtime::WakeSignal> decided)
    : sender_(std::move(sender)), senderName_(std::move(senderName)), snapshot_(snapshot(manifest)),
      destination_(std::move(destination)), decided_(std::move(decided)) {}

TransferManifest IncomingTransfer::manifest() const {
    return snapshot(snapshot_);
}

bool IncomingTransfer::accept() {
    return decide(TransferConsent::accepted());
}

bool IncomingTransfer::decline(TransferRejection reason) {
    return decide(TransferConsent::rejected(reason));
}

bool IncomingTransfer::decide(TransferConsent consent) {
    const bool decided = decision_.complete(consent);
    // Only the call that made the decision notifies, and only after it is stored, so a woken
    // waiter finds it there.
    if (decided && decided_) {
        decided_->notify();
    }
    return decided;
}

} // namespace tandrel::transfer
