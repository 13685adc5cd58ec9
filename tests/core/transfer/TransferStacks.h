#pragma once

#include "MemoryContent.h"
#include "MemorySink.h"
#include "core/session/DeviceStack.h"

#include "runtime/ManualClock.h"
#include "runtime/OneShot.h"
#include "session/TrustedDevices.h"
#include "transfer/model/TransferProgress.h"
#include "transfer/stream/TransferAdmission.h"
#include "transfer/stream/TransferReceiver.h"
#include "transfer/stream/TransferSender.h"
#include "transfer/stream/TransferSource.h"

#include <gtest/gtest.h>

#include <atomic>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace tandrel::transfer::test {

using session::testing::Device;
using session::testing::ListeningDevice;

// What one admission call ended with.
struct Outcome {
    std::optional<TransferConsent> consent;
    std::exception_ptr failure;

    // The failure's type name, or "" when there was none.
    std::string failureType() const { return failure ? runtime::typeNameOf(failure) : ""; }
};

inline Outcome outcomeOf(const std::function<TransferConsent()>& call) {
    try {
        return {call(), nullptr};
    } catch (...) {
        return {std::nullopt, std::current_exception()};
    }
}

// Progress reports as they came.
class ProgressLog {
public:
    std::function<void(const TransferProgress&)> callback() {
        return [this](const TransferProgress& progress) {
            std::lock_guard lock(mutex_);
            reports_.push_back(progress);
        };
    }
    std::vector<TransferProgress> reports() const {
        std::lock_guard lock(mutex_);
        return reports_;
    }
    // The byte figure never went down.
    bool monotonic() const {
        const auto all = reports();
        return std::is_sorted(all.begin(), all.end(),
                              [](const auto& a, const auto& b) { return a.bytes() < b.bytes(); });
    }

private:
    mutable std::mutex mutex_;
    std::vector<TransferProgress> reports_;
};

// Two devices that trust each other, each with its own store in its own temporary directory:
// the sender connects to the receiver's listener over loopback with a trusted IK session of
// protocol version 2, and each side runs its own admission and data phase.
class TransferStacks {
public:
    enum class Answer { NONE, ACCEPT, REJECT };

    explicit TransferStacks(std::shared_ptr<runtime::Clock> receiverClock = nullptr,
                            std::shared_ptr<const TransferResumePolicy> policy = nullptr,
                            std::set<TransferContentKind> supported = TransferAdmission::allKinds())
        : receiverAdmission([] { return std::string("/Alınanlar"); }, TransferAdmission::kDefaultConfirmationMs,
                            std::move(supported), std::move(policy), std::move(receiverClock)) {
        script_.onSession = [this](session::TrustedConnection& connection, std::stop_token stop) {
            serve(connection, stop);
        };
        receiver = std::make_unique<ListeningDevice>(session::testing::trustedSetup(script_));
        receiver->store->upsertPeer(sender.identity().publicKey(), "Gönderen");
        sender.store->upsertPeer(receiver->identity().publicKey(), "Alıcı");
        // The user answers as soon as the request shows, on the thread that shows it.
        answering_ = receiverAdmission.incoming().subscribe([this](const std::shared_ptr<IncomingTransfer>& shown) {
            if (!shown) {
                return;
            }
            switch (answer.load()) {
            case Answer::NONE:
                break;
            case Answer::ACCEPT:
                shown->accept();
                break;
            case Answer::REJECT:
                shown->reject();
                break;
            }
        });
    }
    ~TransferStacks() {
        answering_.reset();
        receiver->stop();
    }
    TransferStacks(const TransferStacks&) = delete;
    TransferStacks& operator=(const TransferStacks&) = delete;

    // A trusted protocol-2 session from the sender to the receiver.
    std::unique_ptr<session::SecureSession> connect() {
        return session::TrustedDevices::open(*sender.peerOf(*receiver), receiver->endpoint(), *sender.store,
                                             session::SessionConfig());
    }

    // Offers the selection and, once accepted, streams it; how the sender's admission ended.
    Outcome send(const SelectedContent& selected, TransferAdmission::SendingSlot* slot = nullptr) {
        const TransferSource source(selected, content);
        return outcomeOf([&] {
            return senderAdmission.send(
                connect(), selected.manifest(), slot, [&](const ApprovedTransfer& approved, std::stop_token stop) {
                    senderReport =
                        TransferSender::send(approved, source, *sender.store, senderProgress.callback(), stop);
                });
        });
    }

    // The receiver's outcome of the n-th connection it served (from 0), once it has one.
    Outcome received(std::size_t n = 0) {
        EXPECT_TRUE(session::testing::eventually([&] {
            std::lock_guard lock(mutex_);
            return served_.size() > n;
        }));
        std::lock_guard lock(mutex_);
        return served_.size() > n ? served_[n] : Outcome{};
    }

    // The request waiting on the receiving screen, once there is one (ten seconds at most).
    std::shared_ptr<IncomingTransfer> awaitPrompt() {
        session::testing::eventually([this] { return receiverAdmission.incoming().value() != nullptr; });
        return receiverAdmission.incoming().value();
    }

    std::atomic<Answer> answer{Answer::ACCEPT};
    // Makes the sink for an admitted request; by default an empty one.
    std::function<std::shared_ptr<MemorySink>(const IncomingTransfer&)> makeSink =
        [](const IncomingTransfer& incoming) {
            return std::make_shared<MemorySink>(incoming.manifest(), incoming.sender());
        };
    TransferAdmission::OnResume onResume;

    Device sender;
    std::shared_ptr<MemoryContent> content = std::make_shared<MemoryContent>();
    TransferAdmission senderAdmission{[] { return std::string("/unused"); }};
    ProgressLog senderProgress;
    std::optional<TransferReport> senderReport;

    TransferAdmission receiverAdmission;
    // A slot the receiving device holds for a send of its own.
    std::unique_ptr<TransferAdmission::SendingSlot> receiverSlot;
    std::shared_ptr<MemorySink> sink;
    ProgressLog receiverProgress;
    std::optional<TransferReport> receiverReport;

private:
    void serve(session::TrustedConnection& connection, std::stop_token stop) {
        auto outcome = outcomeOf([&] {
            return receiverAdmission.receive(
                std::move(connection), onResume,
                [this](const std::shared_ptr<IncomingTransfer>& incoming, std::stop_token) {
                    sink = makeSink(*incoming);
                },
                [this](const ApprovedTransfer& approved, std::stop_token phase) {
                    receiverReport = TransferReceiver::receive(approved, *sink, receiverProgress.callback(), phase);
                },
                stop);
        });
        std::lock_guard lock(mutex_);
        served_.push_back(std::move(outcome));
    }

    session::testing::TrustedHandlerScript script_;
    std::mutex mutex_;
    std::vector<Outcome> served_;

public:
    // Last, so it goes first: its connections use everything above.
    std::unique_ptr<ListeningDevice> receiver;

private:
    runtime::Subscription answering_;
};

} // namespace tandrel::transfer::test
