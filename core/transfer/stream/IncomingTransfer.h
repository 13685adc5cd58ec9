#pragma once

#include "device/DeviceIdentity.h"
#include "runtime/OneShot.h"
#include "runtime/WakeSignal.h"
#include "transfer/model/TransferManifest.h"
#include "transfer/model/TransferRejection.h"
#include "transfer/stream/TransferConsent.h"

#include <memory>
#include <string>

namespace tandrel::transfer {

// An incoming request waiting for the user's consent. The user, the receiving switch and the
// admission's time-out race to decide it; exactly one of them wins, and the first decision stands.
class IncomingTransfer final {
public:
    // `decided`, when given, is notified after every decision, so a waiter can also watch other
    // events.
    IncomingTransfer(device::DeviceIdentity sender, std::string senderName, const TransferManifest& manifest,
                     std::string destination, std::shared_ptr<runtime::WakeSignal> decided = nullptr);
    IncomingTransfer(const IncomingTransfer&) = delete;
    IncomingTransfer& operator=(const IncomingTransfer&) = delete;

    const device::DeviceIdentity& sender() const noexcept { return sender_; }
    const std::string& senderName() const noexcept { return senderName_; }
    const std::string& destination() const noexcept { return destination_; }
    // A fresh copy on every read.
    TransferManifest manifest() const;

    // Each returns true when this call made the decision, false when it was already made.
    bool accept();
    bool reject() { return decline(TransferRejection::DECLINED); }
    bool decline(TransferRejection reason);

    runtime::OneShot<TransferConsent>& decision() noexcept { return decision_; }

private:
    bool decide(TransferConsent consent);

    device::DeviceIdentity sender_;
    std::string senderName_;
    TransferManifest snapshot_;
    std::string destination_;
    runtime::OneShot<TransferConsent> decision_;
    std::shared_ptr<runtime::WakeSignal> decided_;
};

} // namespace tandrel::transfer
