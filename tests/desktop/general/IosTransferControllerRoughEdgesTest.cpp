#include "GeneralStacks.h"

#include <gtest/gtest.h>

namespace tandrel::ios::testing {
namespace {

using transfer::TransferJobState;

constexpr const char* kGeneralText = "İşlem tamamlanamadı. Seçimi ve cihaz bağlantısını kontrol et.";

// Runs the main loop a while longer, for work that shows nothing when it is right.
void settle() {
    for (int i = 0; i < 200; ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
    }
}

QUrl urlOf(const std::filesystem::path& path) {
    return QUrl::fromLocalFile(QString::fromStdString(path.string()));
}

// A link the app was started with is handled while the stack starts: its failure stays on screen.
TEST(GeneralColdStart, BadLinkKeepsItsBanner) {
    tandrel::testing::TemporaryHome home;
    GeneralStack stack("Tek");
    stack.controller->start();
    stack.controller->handleUrl("tandrel://connect?v=9&h=127.0.0.1&p=1");
    ASSERT_TRUE(stack.waitFor([](const auto& s) { return s.ready; }));
    settle();
    EXPECT_EQ(stack.state().error, std::optional<std::string>(kGeneralText));
}

using GeneralRoughEdges = GeneralPair;

// A second tap while the first send is handed over finds its selections sent: nothing is wrong.
TEST_F(GeneralRoughEdges, SecondTapOnSendAfterASuccessfulSendSaysNothing) {
    sender.controller->addUrls({urlOf(outbox.path() / "not.txt")}, transfer::TransferContentKind::FILE);
    ASSERT_TRUE(sender.waitFor([](const auto& s) { return s.selections.size() == 1 && !s.selectionBusy; }));
    sender.controller->connect(receiver.state().connectionAddress.value());
    ASSERT_TRUE(sender.waitFor([](const auto& s) { return s.canSend(); }));
    sender.controller->send();
    sender.controller->send();
    ASSERT_TRUE(sender.waitFor([](const auto& s) { return s.selections.empty() && s.jobs.size() == 1; }));
    settle();
    EXPECT_FALSE(sender.state().error.has_value()) << *sender.state().error;
    EXPECT_EQ(sender.state().jobs.size(), 1U);
}

// Content gone before its send is named in the order of the sends, whatever the jobs' ids.
TEST_F(GeneralRoughEdges, UnavailableContentIsListedInSendOrder) {
    sender.controller->connect(receiver.state().connectionAddress.value());
    std::vector<std::string> names;
    std::vector<std::string> ids;
    // Random ids: until one sorts before an earlier one, the two orders cannot be told apart.
    for (int send = 0; send < 8; ++send) {
        const std::string name = "eksik-" + std::to_string(send) + ".txt";
        const auto file = writeFile(outbox.path() / name, "yakında silinecek");
        sender.controller->addUrls({urlOf(file)}, transfer::TransferContentKind::FILE);
        ASSERT_TRUE(sender.waitFor([](const auto& s) { return s.selections.size() == 1 && !s.selectionBusy; }));
        std::filesystem::remove(file);
        ASSERT_TRUE(sender.waitFor([](const auto& s) { return s.canSend(); }));
        sender.controller->send();
        names.push_back(name);
        std::string expected = "Kaynaklara erişilemiyor:";
        for (const auto& each : names) {
            expected += "\n" + each;
        }
        ASSERT_TRUE(sender.waitFor([&](const auto& s) {
            return s.error == std::optional<std::string>(expected) && s.jobs.size() == names.size();
        })) << sender.state().error.value_or("-");
        ids.push_back(sender.state().jobs.front().job.id());
        if (!std::is_sorted(ids.begin(), ids.end())) {
            return;
        }
    }
    GTEST_SKIP() << "the random ids came in sorted order every time";
}

// Picked-file access that cannot keep a reference to one file, as after it went out of reach.
class UnreachableFile final : public transfer::FileAccessPlatform {
public:
    explicit UnreachableFile(std::string name) : name_(std::move(name)) {}
    bool startAccessing(const transfer::PickedUrl& url) override { return files_.startAccessing(url); }
    void stopAccessing(const transfer::PickedUrl& url) override { files_.stopAccessing(url); }
    std::optional<std::vector<std::uint8_t>> bookmark(const transfer::PickedUrl& url) override {
        if (url.path() && url.path()->ends_with("/" + name_)) {
            return std::nullopt;
        }
        return files_.bookmark(url);
    }
    std::optional<Resolved> resolve(std::span<const std::uint8_t> bookmark) override {
        return files_.resolve(bookmark);
    }
    std::optional<std::string> mediaType(const transfer::PickedUrl& url) override { return files_.mediaType(url); }

private:
    std::string name_;
    platform::PathFileAccess files_;
};

// A share draft that cannot be prepared is reported; the drafts after it are still offered.
TEST(GeneralDraftsOffered, ADraftThatFailsToPrepareLeavesTheOthersOffered) {
    ShareDraftFixture drafts;
    GeneralStack stack("Tek", [&drafts](IosTransferControllerOptions& options) {
        options.shareDrafts = std::make_shared<IosShareDrafts>(drafts.root.string());
        options.files = std::make_shared<UnreachableFile>("kayıp.pdf");
    });
    ASSERT_TRUE(stack.started());
    drafts.commit({{"kayıp.pdf", "file"}}, "00000000-0000-4000-8000-000000000001");
    const auto good = drafts.commit({{"rapor.pdf", "file"}}, "ffffffff-0000-4000-8000-000000000002");
    stack.controller->activate();
    ASSERT_TRUE(stack.waitFor([](const auto& s) { return s.error.has_value() && !s.selectionBusy; }));
    settle();
    const auto selections = stack.state().selections;
    ASSERT_EQ(selections.size(), 1U);
    EXPECT_EQ(selections.front().manifest().transferId(), good.id);
}

} // namespace
} // namespace tandrel::ios::testing
