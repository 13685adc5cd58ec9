/*
 * Follows shared drafts on disk through a sending and a receiving controller, from the activation
 * that turns a draft into a selection to the send that uses it up. The draft's id, its binding and
 * its folder show where it stands: offered, held by a send, free again or gone. Both sides work
 * asynchronously, so the tests wait for a state before they read it or take the next step. The
 * sender's job id is cut out of the receiver's job id, which lets one transfer be watched from
 * both ends.
 */
#include "GeneralStacks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

namespace tandrel::ios::testing {
namespace {

using transfer::TransferJobState;

using GeneralDrafts = GeneralPair;

// A shared draft comes in as a selection when the app comes to the front; the send that takes it
// binds it; a refused send gives it back, a completed one removes it.
TEST_F(GeneralDrafts, SharedDraftIsOfferedBoundAndRemovedWithItsSend) {
    const auto draft = drafts.commit({{"Metin.txt", "text"}, {"rapor.pdf", "file"}});
    sender.controller->activate();
    ASSERT_TRUE(sender.waitFor([](const auto& s) { return s.selections.size() == 1 && !s.selectionBusy; }));
    const transfer::SelectedContent offered = sender.state().selections.front();
    EXPECT_EQ(offered.manifest().transferId(), draft.id);
    ASSERT_EQ(offered.manifest().entries().size(), 2U);
    EXPECT_EQ(offered.manifest().entries()[0].kind(), transfer::TransferContentKind::TEXT);
    EXPECT_EQ(offered.manifest().entries()[0].mediaType(), "text/plain; charset=utf-8");
    // A second activation offers nothing twice.
    sender.controller->activate();
    // One selection was there before this activation, so waiting for that count would pass at
    // once. The discovery counter reaching 2 shows that the second activation has run.
    ASSERT_TRUE(pumpUntil([&] { return sender.discovery->updates == 2; }));
    EXPECT_EQ(sender.state().selections.size(), 1U);

    sendToReceiver();
    const std::string refused = receiver.state().incoming->jobId;
    // The part after the last colon is the sender's job id: "x:abc" gives "abc".
    const std::string refusedSend = refused.substr(refused.rfind(':') + 1);
    // The send has an id of its own, so the draft keeps its id and can be offered again after a
    // refusal.
    EXPECT_NE(refusedSend, draft.id);
    EXPECT_EQ(drafts.binding(draft), refusedSend);
    receiver.controller->reject(refused);
    ASSERT_TRUE(
        sender.waitFor([&](const auto&) { return hasState(sender.job(refusedSend), TransferJobState::REJECTED); }));
    // The binding is polled apart from the REJECTED state, because the next activation can offer
    // the draft only once it is free.
    ASSERT_TRUE(pumpUntil([&] { return !drafts.binding(draft).has_value(); }));

    sender.controller->activate();
    ASSERT_TRUE(sender.waitFor([](const auto& s) { return s.selections.size() == 1 && !s.selectionBusy; }));
    EXPECT_EQ(sender.state().selections.front().manifest().transferId(), draft.id);
    sendToReceiver();
    const std::string accepted = receiver.state().incoming->jobId;
    receiver.controller->accept(accepted);
    const std::string acceptedSend = accepted.substr(accepted.rfind(':') + 1);
    ASSERT_TRUE(
        sender.waitFor([&](const auto&) { return hasState(sender.job(acceptedSend), TransferJobState::COMPLETED); }));
    ASSERT_TRUE(pumpUntil([&] { return !std::filesystem::exists(draft.dir); }));
    sender.controller->activate();
    // This is the fourth activation of the test: two before the first send, one after the refusal
    // and this one. The list may be empty before it runs, so the counter has to be awaited first.
    ASSERT_TRUE(pumpUntil([&] { return sender.discovery->updates == 4; }));
    EXPECT_TRUE(sender.state().selections.empty());
}

// A draft of one shared folder comes in as that folder's own selection, under the draft's id, with
// every file in it, and is sent whole.
TEST_F(GeneralDrafts, ADraftOfOneFolderIsOfferedAsTheFoldersSelection) {
    auto draft = drafts.prepare({{"Tatil", "folder"}});
    std::ofstream(draft.item(0) / "deniz.jpg") << "deniz";
    // A file stream creates no folders, so "inner" must already exist after prepare; otherwise
    // this write fails silently and the path check below misses the file.
    std::ofstream(draft.item(0) / "inner" / "kum.jpg") << "kum";
    draft.write();
    sender.controller->activate();
    ASSERT_TRUE(sender.waitFor([](const auto& s) { return s.selections.size() == 1 && !s.selectionBusy; }));
    const transfer::SelectedContent offered = sender.state().selections.front();
    EXPECT_EQ(offered.manifest().transferId(), draft.id);
    std::vector<std::string> paths;
    for (const auto& entry : offered.manifest().entries()) {
        paths.push_back(entry.relativePath());
    }
    std::sort(paths.begin(), paths.end());
    EXPECT_EQ(paths, (std::vector<std::string>{"Tatil", "Tatil/deniz.jpg", "Tatil/inner", "Tatil/inner/kum.jpg"}));
    // Four entries but two sources: the folders "Tatil" and "Tatil/inner" have no bytes to read.
    EXPECT_EQ(offered.sources().size(), 2U);

    sendToReceiver();
    const std::string incoming = receiver.state().incoming->jobId;
    receiver.controller->accept(incoming);
    const std::string send = incoming.substr(incoming.rfind(':') + 1);
    ASSERT_TRUE(sender.waitFor([&](const auto&) { return hasState(sender.job(send), TransferJobState::COMPLETED); }));
    const auto job = sender.job(send);
    ASSERT_TRUE(job.has_value());
    // Results, unlike sources, count the folders too: two folders and two files.
    EXPECT_EQ(job->results().size(), 4U);
    for (const auto& result : job->results()) {
        EXPECT_FALSE(result.failure().has_value()) << result.entryId();
    }
}

} // namespace
} // namespace tandrel::ios::testing
