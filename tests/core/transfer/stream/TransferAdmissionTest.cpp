// Admission between two real stacks: every refusal, the consent time-out on a manual clock, the
// sender giving up while the user is asked, and the resume handshake.
#include "core/transfer/TransferStacks.h"
#include "core/transfer/TransferTestSupport.h"

#include "transfer/stream/TransferCancelled.h"
#include "transfer/stream/TransferResumeRejected.h"
#include "wire/Bye.h"
#include "wire/LogicalFraming.h"
#include "wire/TransferCancel.h"
#include "wire/TransferRequest.h"

#include <gtest/gtest.h>

#include <thread>

namespace tandrel::transfer::test {
namespace {

// "d0" is the one root, and "f1" belongs to it through its path, "Klasör/a.txt". A second call
// builds an equal manifest, so a binding taken from a new copy matches the request that was sent
// from an earlier one; the cancel test relies on this.
TransferManifest smallManifest() {
    return TransferManifest("kucuk", {"d0"},
                            {TransferEntry("d0", "Klasör", TransferContentKind::FOLDER, 0, std::nullopt),
                             TransferEntry("f1", "Klasör/a.txt", TransferContentKind::FILE, 3, std::nullopt)});
}

// The folder needs no reference, just the file. Tests that expect a refusal store nothing under
// "f1", while those that let the data flow first put content there, three bytes long as the
// manifest states.
SelectedContent smallSelection() {
    return SelectedContent(smallManifest(), {{"f1", ContentReference("f1")}});
}

// The store's answers for a transfer it already knows, as the test sets them.
struct FixedPolicy final : TransferResumePolicy {
    // Empty means the store has no objection and the request goes on to the next check.
    std::optional<TransferRejection> refused;
    bool resumable = false;

    // The device and the manifest are ignored, so one flag decides for whatever request the test
    // sends.
    bool canResume(const device::DeviceIdentity&, const TransferManifest&) const override { return resumable; }
    std::optional<std::string> destination(const device::DeviceIdentity&, const TransferManifest&) const override {
        // Tied to the same flag as canResume, so a resumable transfer has a folder and one that is
        // not resumable has none.
        return resumable ? std::optional<std::string>("/Eski") : std::nullopt;
    }
    std::optional<TransferRejection> rejection(const device::DeviceIdentity&, const TransferManifest&) const override {
        return refused;
    }
};

// The first three rows give the receiver a second reason to refuse besides the expected one, so
// the reason that comes back shows which check runs first. Together they fix the order: switch,
// content kinds, the store, the slot. Moving a check in the admission changes the answer of a row
// here.
TEST(TransferAdmissionTest, EachRefusalReachesTheSenderAndLeavesNothingBehind) {
    struct Row {
        const char* name;
        std::set<TransferContentKind> supported;
        // What the store's policy answers, which can differ from the expected reason when an
        // earlier check wins.
        std::optional<TransferRejection> stored;
        // Runs once the stacks exist and before the send, as the switch and the slot belong to a
        // live admission.
        std::function<void(TransferStacks&)> arrange;
        TransferRejection expected;
    };
    const auto all = TransferAdmission::allKinds();
    // The manifest holds the folder "d0", so a receiver limited to this set cannot take it.
    const std::set<TransferContentKind> filesOnly{TransferContentKind::FILE};
    const auto none = [](TransferStacks&) {};
    const Row rows[] = {
        // The switch comes first, even before content this device cannot take.
        {"receiving switched off", filesOnly, std::nullopt,
         [](TransferStacks& stacks) { stacks.receiverAdmission.setReceivingEnabled(false); },
         TransferRejection::RECEIVING_DISABLED},
        // Content comes before the store's own refusal.
        {"unsupported content", filesOnly, TransferRejection::DECLINED, none, TransferRejection::UNSUPPORTED_CONTENT},
        // The store's refusal wins over a busy slot.
        {"the store declines", all, TransferRejection::DECLINED,
         [](TransferStacks& stacks) { stacks.receiverSlot = stacks.receiverAdmission.reserveSending(); },
         TransferRejection::DECLINED},
        {"the store says busy", all, TransferRejection::BUSY, none, TransferRejection::BUSY},
        {"another transfer is active", all, std::nullopt,
         [](TransferStacks& stacks) { stacks.receiverSlot = stacks.receiverAdmission.reserveSending(); },
         TransferRejection::BUSY},
        {"the user declines", all, std::nullopt,
         [](TransferStacks& stacks) { stacks.answer = TransferStacks::Answer::REJECT; }, TransferRejection::DECLINED},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto policy = std::make_shared<FixedPolicy>();
        policy->refused = row.stored;
        // New stacks for each row keep a switched-off receiver or a held slot from leaking into
        // the next one, and let received() be read without an index.
        TransferStacks stacks(nullptr, policy, row.supported);
        row.arrange(stacks);
        // Two rows hold the receiver's slot themselves, so the check after the send compares with
        // this value rather than expecting a free slot.
        const bool busyBefore = stacks.receiverAdmission.busy();

        const auto sent = stacks.send(smallSelection());
        // A refusal is a normal result on both sides: it arrives as a consent, and a failure here
        // would mean the exchange itself broke.
        ASSERT_FALSE(sent.failure) << sent.failureType();
        EXPECT_EQ(sent.consent, TransferConsent::rejected(row.expected));
        const auto received = stacks.received();
        ASSERT_FALSE(received.failure) << received.failureType();
        EXPECT_EQ(received.consent, TransferConsent::rejected(row.expected));

        EXPECT_EQ(stacks.receiverAdmission.busy(), busyBefore);
        EXPECT_FALSE(stacks.senderAdmission.busy());
        EXPECT_EQ(stacks.receiverAdmission.incoming().value(), nullptr);
        // No report on either side shows that the refusal ended the run before any transfer was
        // completed.
        EXPECT_FALSE(stacks.senderReport);
        EXPECT_FALSE(stacks.receiverReport);
    }
}

// The test plays both the clock and the user. The send waits on its own thread while this one
// moves the time up to the deadline, first stopping one millisecond short and then reaching it
// exactly.
TEST(TransferAdmissionTest, AReceiverThatIsNotAnsweredInTimeRefusesWithTimedOut) {
    auto clock = std::make_shared<runtime::ManualClock>(1'000);
    TransferStacks stacks(clock);
    stacks.answer = TransferStacks::Answer::NONE;
    Outcome sent;
    // The send blocks until the receiver answers, so it cannot run on the thread that advances the
    // clock. It writes "sent", which may therefore be read only after the join. Being declared
    // last, the thread is also joined before "sent" and the stacks are destroyed if an assertion
    // returns early.
    std::jthread sending([&] { sent = stacks.send(smallSelection()); });

    const auto prompt = stacks.awaitPrompt();
    ASSERT_NE(prompt, nullptr);
    EXPECT_EQ(prompt->senderName(), "Gönderen");
    EXPECT_EQ(prompt->destination(), "/Alınanlar");
    EXPECT_EQ(prompt->manifest().entries(), smallManifest().entries());
    EXPECT_TRUE(stacks.receiverAdmission.busy());
    // Time may move only once the wait is registered. Advanced earlier, the clock could already be
    // ahead when the deadline is worked out, and the two steps below would not reach it.
    ASSERT_TRUE(clock->awaitWaiters(1));
    // The clock started at 1,000, so it now stands at 1,000 plus the limit less 1, and the same
    // prompt must still be on offer.
    clock->advance(TransferAdmission::kDefaultConfirmationMs - 1);
    EXPECT_EQ(stacks.receiverAdmission.incoming().value(), prompt);
    // The limit is reached to the millisecond, which is enough: the request expires at the
    // deadline and not one step after it.
    clock->advance(1);
    sending.join();

    ASSERT_FALSE(sent.failure) << sent.failureType();
    EXPECT_EQ(sent.consent, TransferConsent::rejected(TransferRejection::TIMED_OUT));
    EXPECT_EQ(stacks.received().consent, TransferConsent::rejected(TransferRejection::TIMED_OUT));
    // A late answer changes nothing.
    EXPECT_FALSE(prompt->accept());
    // The decision is read again after the late accept, to show that the first outcome stays and
    // that accept() returning false was not just a report.
    EXPECT_EQ(*prompt->decision().wait({}), TransferConsent::rejected(TransferRejection::TIMED_OUT));
    EXPECT_EQ(stacks.receiverAdmission.incoming().value(), nullptr);
    EXPECT_FALSE(stacks.receiverAdmission.busy());
}

// The switch also acts on a request that already passed the check for it. The prompt is awaited
// first, since switching off earlier would test the plain refusal at the door instead.
TEST(TransferAdmissionTest, SwitchingReceivingOffWhileTheUserIsAskedRefusesTheWaitingRequest) {
    TransferStacks stacks;
    stacks.answer = TransferStacks::Answer::NONE;
    Outcome sent;
    std::jthread sending([&] { sent = stacks.send(smallSelection()); });
    const auto prompt = stacks.awaitPrompt();
    ASSERT_NE(prompt, nullptr);
    stacks.receiverAdmission.setReceivingEnabled(false);
    // The join makes "sent" readable here, and it returns only because the receiver's refusal
    // reached the sender.
    sending.join();
    EXPECT_EQ(sent.consent, TransferConsent::rejected(TransferRejection::RECEIVING_DISABLED));
    EXPECT_EQ(stacks.received().consent, TransferConsent::rejected(TransferRejection::RECEIVING_DISABLED));
    EXPECT_FALSE(prompt->accept());
    EXPECT_EQ(stacks.receiverAdmission.incoming().value(), nullptr);
}

// The sender gives up while the receiving user is still asked: the request is withdrawn and
// declined, and the slot is free again.
TEST(TransferAdmissionTest, ASenderThatGivesUpDuringTheWaitEndsTheRequest) {
    struct Row {
        const char* name;
        // Builds the message that ends the wait; null stands for Bye, which is a shared instance
        // that a unique_ptr could not own.
        std::function<std::unique_ptr<wire::Msg>(const wire::TransferBinding&)> message;
        // How the receiver's run ends. A cancel that names a different transfer is not taken as
        // the sender's withdrawal but as a broken exchange, yet the prompt is declined and the
        // slot freed just the same.
        const char* failureType;
    };
    const Row rows[] = {
        {"cancel of this transfer",
         [](const wire::TransferBinding& binding) { return std::make_unique<wire::TransferCancel>(binding); },
         "TransferCancelled"},
        {"bye", [](const wire::TransferBinding&) { return nullptr; }, "TransferCancelled"},
        {"cancel of another transfer",
         [](const wire::TransferBinding&) {
             return std::make_unique<wire::TransferCancel>(wire::TransferBinding("baska", std::string(64, 'a')));
         },
         "TransportException"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        TransferStacks stacks;
        stacks.answer = TransferStacks::Answer::NONE;
        // The test speaks for the sender over a bare session, because it has to choose the message
        // that follows the request.
        auto session = stacks.connect();
        session->send(wire::TransferRequest(smallManifest()));
        const auto prompt = stacks.awaitPrompt();
        ASSERT_NE(prompt, nullptr);
        const auto message = row.message(wire::TransferBinding::of(smallManifest()));
        // The cast gives both branches the base type, so the message is passed by reference and
        // not sliced or copied.
        session->send(message ? *message : static_cast<const wire::Msg&>(*wire::Bye::instance()));

        // Waiting for the receiver's run to end comes first; the prompt, the offer and the slot
        // are settled by then.
        const auto received = stacks.received();
        EXPECT_EQ(received.failureType(), row.failureType);
        EXPECT_EQ(*prompt->decision().wait({}), TransferConsent::rejected(TransferRejection::DECLINED));
        EXPECT_EQ(stacks.receiverAdmission.incoming().value(), nullptr);
        EXPECT_FALSE(stacks.receiverAdmission.busy());
        session->close();
    }
}

// Nobody answers prompts here, so an accepted consent can come only from the policy. The content
// is then really delivered, which shows that skipping the question does not skip the transfer.
TEST(TransferAdmissionTest, ATransferTheStoreCanResumeIsAcceptedWithoutAskingTheUser) {
    auto policy = std::make_shared<FixedPolicy>();
    policy->resumable = true;
    TransferStacks stacks(nullptr, policy);
    stacks.answer = TransferStacks::Answer::NONE;
    std::vector<std::shared_ptr<IncomingTransfer>> shown;
    // Collects prompts as they are published, since one that was shown and withdrawn would leave
    // no trace in the final value. Null means that no request is waiting and is passed over. The
    // subscription is kept in "watch" for the whole send.
    const auto watch = stacks.receiverAdmission.incoming().subscribe([&](const auto& incoming) {
        if (incoming) {
            shown.push_back(incoming);
        }
    });
    stacks.content->put("f1", pattern(3, 4));
    const auto sent = stacks.send(smallSelection());
    ASSERT_FALSE(sent.failure) << sent.failureType();
    EXPECT_EQ(sent.consent, TransferConsent::accepted());
    EXPECT_EQ(stacks.received().consent, TransferConsent::accepted());
    EXPECT_TRUE(shown.empty());
    EXPECT_EQ(stacks.sink->bytes("f1"), pattern(3, 4));
}

// Follows the sending slot through its life: reserved, in the way of a send that does not bring
// it, claimed by one that does, and then used up. The last part checks which admission may claim a
// slot and what closing does.
TEST(TransferAdmissionTest, ASendWithoutASlotWhileAnotherTransferIsActiveIsBusyAndSendsNothing) {
    TransferStacks stacks;
    auto slot = stacks.senderAdmission.reserveSending();
    ASSERT_TRUE(slot);
    // A second reservation comes back empty rather than throwing, so callers have to test the
    // result.
    EXPECT_FALSE(stacks.senderAdmission.reserveSending());
    const auto sent = stacks.send(smallSelection());
    // This BUSY is the sender's own answer, given without asking the receiver.
    EXPECT_EQ(sent.consent, TransferConsent::rejected(TransferRejection::BUSY));
    // The receiver saw only a closed session.
    EXPECT_TRUE(stacks.received().failure);
    EXPECT_FALSE(stacks.sink);

    // The reserved slot carries a send of its own, once.
    stacks.content->put("f1", pattern(3, 5));
    stacks.answer = TransferStacks::Answer::ACCEPT;
    // Handing over the slot turns the reservation into this send, so the admission being busy no
    // longer stands in its way. The slot is released when the send ends.
    const auto claimed = stacks.send(smallSelection(), slot.get());
    ASSERT_FALSE(claimed.failure) << claimed.failureType();
    EXPECT_EQ(claimed.consent, TransferConsent::accepted());
    EXPECT_FALSE(stacks.senderAdmission.busy());
    // The slot object still exists but its one claim is spent, which counts as a misuse by the
    // caller and not as BUSY.
    const auto again = stacks.send(smallSelection(), slot.get());
    EXPECT_EQ(again.failureType(), "StateError");

    TransferAdmission other([] { return std::string("/x"); });
    auto closed = stacks.senderAdmission.reserveSending();
    ASSERT_TRUE(closed);
    // A slot is bound to the admission that issued it. The failed claim does not use it up or
    // release it, so it still has to be closed.
    EXPECT_THROW(closed->claim(other), runtime::StateError);
    closed->close();
    // Closing twice is allowed. The admission is free afterwards, but the closed slot cannot be
    // claimed even there.
    closed->close();
    EXPECT_FALSE(stacks.senderAdmission.busy());
    EXPECT_THROW(closed->claim(stacks.senderAdmission), runtime::StateError);
}

// A request one byte over what a message holds is refused before it is offered, with a failure of
// its own rather than the session's lost connection, and nothing of it reaches the receiver.
TEST(TransferAdmissionTest, ARequestNoMessageCanCarryIsRefusedBeforeItIsOffered) {
    TransferStacks stacks;
    // The size of a request includes its transfer id, entry ids and names, so the media types
    // found for a given size fit only manifests built this way. The same function therefore serves
    // both the search and the final manifest.
    const auto build = [](const std::vector<std::string>& types) {
        std::vector<TransferEntry> entries;
        std::vector<std::string> roots;
        for (std::size_t i = 0; i < types.size(); ++i) {
            roots.push_back("f" + std::to_string(i));
            entries.emplace_back(roots.back(), roots.back() + ".bin", TransferContentKind::FILE, 1, types[i]);
        }
        return TransferManifest("buyuk", roots, std::move(entries));
    };
    // One byte over the limit is the smallest request that must be refused.
    const auto manifest = build(mediaTypesForRequestOf(wire::LogicalFraming::kMaxMessage + 1, build));
    std::map<std::string, ContentReference> sources;
    for (const auto& entry : manifest.entries()) {
        sources.emplace(entry.id(), ContentReference(entry.id()));
    }
    const auto sent = stacks.send(SelectedContent(manifest, sources));
    EXPECT_EQ(sent.failureType(), "RequestTooLarge");
    EXPECT_FALSE(stacks.senderAdmission.busy());
    // The receiver saw only a closed session: no request, no sink.
    EXPECT_TRUE(stacks.received().failure);
    EXPECT_FALSE(stacks.sink);
}

// The two sides see a refused resume differently: the sender gets an exception that carries the
// reason, while the receiver's run ends normally with a rejected consent.
TEST(TransferAdmissionTest, AResumeRequestIsAnsweredByTheResumeCheck) {
    struct Row {
        const char* name;
        // Empty in the first row: a receiver without a check answers UNSUPPORTED_CONTENT rather
        // than agreeing.
        TransferAdmission::OnResume onResume;
        const char* failureType;
        std::optional<TransferRejection> reason;
    };
    const Row rows[] = {
        {"no resume check", nullptr, "TransferResumeRejected", TransferRejection::UNSUPPORTED_CONTENT},
        {"the check agrees",
         [](const device::DeviceIdentity&, const wire::TransferBinding&, std::stop_token) {
             return std::optional<TransferRejection>();
         },
         "", std::nullopt},
        {"the check refuses",
         [](const device::DeviceIdentity&, const wire::TransferBinding&, std::stop_token) {
             return std::optional<TransferRejection>(TransferRejection::BUSY);
         },
         "TransferResumeRejected", TransferRejection::BUSY},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        TransferStacks stacks;
        stacks.onResume = row.onResume;
        // Neither the switch nor the slot plays a part.
        stacks.receiverAdmission.setReceivingEnabled(false);
        // Held until the end of the row, so the receiver is busy for the whole exchange.
        auto slot = stacks.receiverAdmission.reserveSending();
        const auto binding = wire::TransferBinding::of(smallManifest());
        // requestResume reports agreement by returning, so accepted() is supplied here to give the
        // helper a consent to record.
        const auto asked = outcomeOf([&] {
            stacks.senderAdmission.requestResume(stacks.connect(), binding);
            return TransferConsent::accepted();
        });
        EXPECT_EQ(asked.failureType(), row.failureType);
        if (asked.failure) {
            try {
                // The outcome keeps the exception itself, and rethrowing it is the way to reach
                // its reason.
                std::rethrow_exception(asked.failure);
            } catch (const TransferResumeRejected& rejected) {
                EXPECT_EQ(rejected.reason(), row.reason);
            }
        }
        const auto answered = stacks.received();
        EXPECT_EQ(answered.consent, row.reason ? TransferConsent::rejected(*row.reason) : TransferConsent::accepted());
    }
}

} // namespace
} // namespace tandrel::transfer::test
