#include "GeneralStacks.h"

#include "desktop/services/IosPaths.h"
#include "store/Store.h"

#include <gtest/gtest.h>

namespace tandrel::ios::testing {
namespace {

using transfer::TransferJobState;

// One job as an earlier run of the app left it in the store.
struct Stored {
    const char* transferId;
    // An unpaired draft, or a job row with a trusted peer.
    bool draft;
    TransferJobState state;
    std::optional<transfer::TransferFailure> failure;
    // When its state was last written.
    std::int64_t at;
};

transfer::SelectedContent contentOf(const std::string& transferId) {
    return transfer::SelectedContent(
        transfer::TransferManifest(transferId, {"e1"}, {transfer::test::file("e1", transferId + ".txt")}),
        {{"e1", transfer::ContentReference("token-" + transferId, "v1")}});
}

void seed(const std::filesystem::path& directory, const std::vector<Stored>& jobs) {
    ensureIosDirectory(directory.string());
    std::int64_t now = 0;
    const auto store = store::openStore(directory, [&now] { return now; });
    const std::vector<std::uint8_t> key(device::DeviceIdentity::kKeySize, 7);
    store->upsertPeer(key, "Salon");
    for (const auto& job : jobs) {
        now = job.at;
        const auto content = contentOf(job.transferId);
        if (job.draft) {
            store->transfers().saveDraft(
                content, device::ConnectionTarget::Direct(device::DeviceEndpoint("127.0.0.1", 4040), "Salon"), "Salon");
            store->transfers().draftState(
                transfer::TransferJob::restore(content.manifest(), transfer::TransferDirection::SEND, std::nullopt,
                                               job.state, std::nullopt, {}, std::nullopt, job.failure));
        } else {
            const auto row =
                store->transfers().begin(content.manifest(), device::DeviceIdentity(key),
                                         transfer::TransferDirection::SEND, std::nullopt, content.sources());
            if (job.state == TransferJobState::COMPLETED) {
                const std::string name = std::string(job.transferId) + ".txt";
                store->transfers().path(row.id, "e1", name);
                store->transfers().result(
                    row.id, transfer::TransferItemResult("e1", transfer::TransferItemStatus::VERIFIED, 10, name));
            }
            store->transfers().state(row.id, job.state, std::nullopt, std::nullopt, job.failure);
        }
    }
    store->close();
}

// After a restart the ended jobs are listed newest first, drafts among them by when they ended:
// the home tab shows the transfer that ended last, not a draft refused long ago, and the history
// starts with it.
TEST(GeneralHistory, EndedJobsAfterARestartAreNewestFirst) {
    tandrel::testing::TemporaryHome home;
    GeneralStack stack("Hedef");
    seed(stack.root.path() / "state",
         {
             {"refused-long-ago", true, TransferJobState::FAILED, transfer::TransferFailure::RECEIVING_DISABLED, 1'000},
             {"cancelled", false, TransferJobState::CANCELLED, std::nullopt, 2'000},
             {"draft-cancelled", true, TransferJobState::CANCELLED, std::nullopt, 3'000},
             {"just-completed", false, TransferJobState::COMPLETED, std::nullopt, 4'000},
         });
    ASSERT_TRUE(stack.started());
    ASSERT_TRUE(stack.waitFor([](const auto& s) { return s.jobs.size() == 4; }));

    std::vector<std::string> ended;
    for (const auto& item : stack.state().jobs) {
        if (item.job.terminal()) {
            ended.push_back(item.job.id());
        }
    }
    EXPECT_EQ(ended, (std::vector<std::string>{"just-completed", "draft-cancelled", "cancelled", "refused-long-ago"}));
}

} // namespace
} // namespace tandrel::ios::testing
