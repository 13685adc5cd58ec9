#include "desktop/general/StoredJobLabels.h"

#include "core/transfer/TransferTestSupport.h"
#include "device/ConnectionTarget.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <atomic>

namespace tandrel::ios {
namespace {

using transfer::TransferDirection;
using transfer::TransferJob;
using transfer::TransferJobState;
using Label = StoredJobLabels::Label;

transfer::SelectedContent contentOf(const std::string& transferId) {
    return transfer::SelectedContent(
        transfer::TransferManifest(transferId, {"e1"}, {transfer::test::file("e1", transferId + ".txt")}),
        {{"e1", transfer::ContentReference("token-" + transferId, "v1")}});
}

TransferJob jobOf(const std::string& transferId, TransferDirection direction,
                  std::optional<device::DeviceIdentity> peer, TransferJobState state) {
    return TransferJob::restore(contentOf(transferId).manifest(), direction, std::move(peer), state, std::nullopt, {},
                                std::nullopt, std::nullopt);
}

// A store with one trusted peer, "Salon", and a clock the test sets.
struct Stored {
    explicit Stored(const char* name = "tandrel-labels")
        : dir(name), store(store::openStore(dir.path(), [this] { return now.load(); })) {
        store->upsertPeer(peer.bytes(), "Salon");
    }
    ~Stored() { store->close(); }

    std::int64_t begin(const std::string& transferId, TransferDirection direction,
                       std::optional<std::string> destination = std::nullopt) {
        const auto content = contentOf(transferId);
        const auto sources = direction == TransferDirection::SEND ? content.sources() : store::TransferStore::Sources{};
        return store->transfers().begin(content.manifest(), peer, direction, destination, sources).id;
    }

    tandrel::testing::TempDir dir;
    std::atomic<std::int64_t> now{1'000};
    const device::DeviceIdentity peer{std::vector<std::uint8_t>(device::DeviceIdentity::kKeySize, 7)};
    std::shared_ptr<store::Store> store;
};

TEST(StoredJobLabels, EachJobIsLabelledFromItsRowOrItsDraft) {
    Stored stored;
    stored.begin("sent", TransferDirection::SEND);
    stored.now = 2'000;
    stored.begin("received", TransferDirection::RECEIVE, "/home/ayse/Alınanlar");
    stored.now = 3'000;
    stored.store->transfers().saveDraft(
        contentOf("draft"), device::ConnectionTarget::Direct(device::DeviceEndpoint("127.0.0.1", 4040), "Ofis"),
        "Ofis");

    StoredJobLabels labels;
    const auto read = labels.read(stored.store, {
                                                    jobOf("sent", TransferDirection::SEND, stored.peer,
                                                          TransferJobState::TRANSFERRING),
                                                    jobOf("received", TransferDirection::RECEIVE, stored.peer,
                                                          TransferJobState::TRANSFERRING),
                                                    jobOf("draft", TransferDirection::SEND, std::nullopt,
                                                          TransferJobState::DRAFT),
                                                    // Paired, but its row is not written yet.
                                                    jobOf("draft", TransferDirection::SEND, stored.peer,
                                                          TransferJobState::CONNECTING),
                                                    jobOf("unknown", TransferDirection::SEND, std::nullopt,
                                                          TransferJobState::DRAFT),
                                                });
    EXPECT_EQ(read, (std::vector<std::optional<Label>>{
                        Label{"Salon", std::nullopt, 1'000},
                        Label{"Salon", "/home/ayse/Alınanlar", 2'000},
                        Label{"Ofis", std::nullopt, 3'000},
                        Label{"Ofis", std::nullopt, 3'000},
                        std::nullopt,
                    }));

    // Once the paired draft's row is written, its job is labelled by the row.
    stored.now = 4'000;
    stored.begin("draft", TransferDirection::SEND);
    const auto paired = labels.read(stored.store, {jobOf("draft", TransferDirection::SEND, stored.peer,
                                                         TransferJobState::TRANSFERRING)});
    EXPECT_EQ(paired.front(), (Label{"Salon", std::nullopt, 4'000}));
}

// The ended jobs are ordered by when they ended: a job read while it ran is read again when it
// ends, and again after it ran once more (a request asked anew, seen running or not), but not
// while it stays ended.
TEST(StoredJobLabels, AnEndedJobCarriesTheTimeOfItsLatestEnd) {
    Stored stored;
    const auto row = stored.begin("asked", TransferDirection::RECEIVE, "/d");
    const auto running = jobOf("asked", TransferDirection::RECEIVE, stored.peer, TransferJobState::TRANSFERRING);
    const auto ended = jobOf("asked", TransferDirection::RECEIVE, stored.peer, TransferJobState::REJECTED);
    StoredJobLabels labels;
    const auto timeOf = [&](const TransferJob& job) { return labels.read(stored.store, {job}).front()->updatedAt; };
    // The row's state written at `at`: asked again, or ended unanswered.
    const auto writeAt = [&](std::int64_t at, TransferJobState state) {
        stored.now = at;
        const bool ended = state == TransferJobState::REJECTED;
        stored.store->transfers().state(row, state, std::nullopt,
                                        ended ? std::optional(transfer::TransferRejection::TIMED_OUT) : std::nullopt);
    };

    EXPECT_EQ(timeOf(running), 1'000);
    writeAt(5'000, TransferJobState::REJECTED);
    EXPECT_EQ(timeOf(ended), 5'000);

    writeAt(6'000, TransferJobState::AWAITING_ACCEPTANCE);
    labels.read(stored.store, {running});
    writeAt(9'000, TransferJobState::REJECTED);
    EXPECT_EQ(timeOf(ended), 9'000);

    // Lists that arrive during a refresh collapse into one, which may never show the job running
    // again: it ended with a request of its own, and that tells it ran.
    writeAt(10'000, TransferJobState::AWAITING_ACCEPTANCE);
    writeAt(11'000, TransferJobState::REJECTED);
    const auto endedAgain = jobOf("asked", TransferDirection::RECEIVE, stored.peer, TransferJobState::REJECTED);
    EXPECT_EQ(timeOf(endedAgain), 11'000);
    // While it stays ended with that request, its row is not read again.
    writeAt(13'000, TransferJobState::REJECTED);
    EXPECT_EQ(timeOf(endedAgain), 11'000);

    // A stack started again over another store reads that store's rows.
    Stored other("tandrel-labels-other");
    other.now = 12'000;
    other.begin("asked", TransferDirection::RECEIVE, "/elsewhere");
    const auto read = labels.read(other.store, {ended});
    EXPECT_EQ(read.front(), (Label{"Salon", "/elsewhere", 12'000}));
}

} // namespace
} // namespace tandrel::ios
