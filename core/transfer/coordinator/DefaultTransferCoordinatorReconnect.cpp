#include "transfer/coordinator/DefaultTransferCoordinator.h"

#include "device/DiscoveryTxt.h"
#include "runtime/CancelledError.h"
#include "runtime/Failure.h"
#include "transfer/stream/TransferResumeRejected.h"

#include <algorithm>
#include <vector>

namespace tandrel::transfer {

using Event = TransferJobEvent;
using State = TransferJobState;

namespace {

bool waitsForNetwork(const TransferJob& job) {
    return job.state() == State::PAUSED && job.pauseReason() == TransferPauseReason::NETWORK;
}

// On its way to its peer, not yet accepted: a try that may still fail for the network.
bool tryingToConnect(const TransferJob& job) {
    return job.state() == State::CONNECTING || job.state() == State::AWAITING_VERIFICATION ||
           job.state() == State::AWAITING_ACCEPTANCE;
}

} // namespace

// Jobs cut off from their peer for longer than the quick retries cover.

void DefaultTransferCoordinator::reconnectLater(const std::string& id) {
    std::shared_ptr<std::stop_source> early;
    std::int64_t delay = 0;
    {
        std::lock_guard guard(lock_);
        if (closing_) {
            return;
        }
        auto* entry = reconnects_.find(id);
        if (entry == nullptr) {
            reconnects_.put(id, Reconnect{});
            entry = reconnects_.find(id);
        }
        if (entry->early) {
            return;
        }
        early = std::make_shared<std::stop_source>();
        entry->early = early;
        delay = kReconnectFirstMs;
        for (std::int32_t doubled = 0; doubled < entry->tries && delay < kReconnectMaxMs; ++doubled) {
            delay *= 2;
        }
        delay = std::min(delay, kReconnectMaxMs);
        if (entry->signalled) {
            // The peer was seen again while the try that just failed was under way: at once, as a
            // sign during the wait would have done.
            entry->signalled = false;
            early->request_stop();
        }
    }
    // Under lock_: the job's wait is over, unless a newer one has taken its place.
    const auto forget = [this, id, early] {
        if (auto* entry = reconnects_.find(id); entry != nullptr && entry->early == early) {
            entry->early = nullptr;
            return entry;
        }
        return static_cast<Reconnect*>(nullptr);
    };
    try {
        scope_.launch([this, id, early, delay, forget](std::stop_token stop) {
            try {
                // The wait ends at its time, at a sign of the peer, or when the coordinator stops.
                std::stop_callback closing(stop, [&early] { early->request_stop(); });
                clock_->sleepFor(delay, early->get_token());
            } catch (const runtime::CancelledError&) {
                // Ended early.
            }
            bool receive = false;
            {
                std::lock_guard guard(lock_);
                // A wait that a sign of the peer ended starts no longer back-off.
                if (auto* entry = forget(); entry != nullptr && !early->stop_requested()) {
                    ++entry->tries;
                }
                const auto& job = records_.at(id);
                // Paused by its user, resumed or ended meanwhile: that stands.
                if (stop.stop_requested() || closing_ || !waitsForNetwork(job)) {
                    return;
                }
                if (job.direction() == TransferDirection::SEND) {
                    // The quick retries' count stays: they are for a connection that just dropped.
                    update(id, Event::Resume{true});
                } else {
                    receive = true;
                }
            }
            bool again = false;
            if (receive) {
                try {
                    // Asks the sender; a failure pauses the job for NETWORK again, which waits anew.
                    resume(id, true, stop);
                } catch (const TransferResumeRejected& refused) {
                    // Receiving is off, so nobody was asked and the job still waits: it is tried
                    // again later, when receiving may be on again.
                    again = refused.reason() == TransferRejection::RECEIVING_DISABLED;
                } catch (const std::exception&) {
                    // The outcome shows on the job itself.
                }
            }
            if (again) {
                reconnectLater(id);
            }
            wake_.notify();
        });
    } catch (const runtime::StateError&) {
        // The scope is closed: a closed coordinator reconnects nothing.
        std::lock_guard guard(lock_);
        forget();
    }
}

void DefaultTransferCoordinator::peerReachable(const std::optional<std::string>& identityHint) {
    std::vector<std::shared_ptr<std::stop_source>> due;
    {
        std::lock_guard guard(lock_);
        for (const auto& [id, job] : records_.snapshot()) {
            if (!job.peer() || (identityHint && device::DiscoveryTxt::identityHint(*job.peer()) != *identityHint)) {
                continue;
            }
            auto* entry = reconnects_.find(id);
            if (entry != nullptr && entry->early && waitsForNetwork(job)) {
                // The peer is back: a try that fails now backs off from the start.
                entry->tries = 0;
                due.push_back(entry->early);
            } else if ((entry == nullptr || !entry->early) && (waitsForNetwork(job) || tryingToConnect(job))) {
                // Between two waits (a try under way, or its wait not yet begun): the sign is kept
                // for the next wait, which then ends at once.
                if (entry == nullptr) {
                    reconnects_.put(id, Reconnect{});
                    entry = reconnects_.find(id);
                }
                entry->tries = 0;
                entry->signalled = true;
            }
        }
    }
    for (const auto& early : due) {
        early->request_stop();
    }
}

} // namespace tandrel::transfer
