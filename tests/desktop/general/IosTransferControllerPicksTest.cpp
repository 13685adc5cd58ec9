#include "GeneralStacks.h"

#include "platform/files/PathFileAccess.h"
#include "transfer/stream/RequestTooLarge.h"
#include "ui/kit/TransferTexts.h"
#include "wire/LogicalFraming.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

namespace tandrel::ios::testing {
namespace {

QUrl url(const std::filesystem::path& path) {
    return QUrl::fromLocalFile(QString::fromStdString(path.string()));
}

// A selection holds each picked file, folder, photo or video once, however often it is picked or
// spelled; once its selection is gone it may be picked again.
TEST(GeneralSelection, ASourcePickedAgainIsNotSelectedTwice) {
    tandrel::testing::TemporaryHome home;
    tandrel::testing::TempDir picked("tandrel-picked");
    GeneralStack stack("Telefon");
    const auto a = writeFile(picked.path() / "a.txt", "a");
    const auto b = writeFile(picked.path() / "b.txt", "b");
    const auto photo = writeFile(picked.path() / "deniz.jpg", "\xff\xd8\xff\xe0 foto");
    const auto entries = [&] {
        std::size_t count = 0;
        for (const auto& selection : stack.state().selections) {
            count += selection.manifest().entries().size();
        }
        return count;
    };
    const auto settled = [&] {
        return stack.waitFor([](const auto& s) { return !s.selectionBusy; }) && (settle(), true);
    };

    stack.controller->addUrls({url(a), url(a), url(b)}, transfer::TransferContentKind::FILE);
    ASSERT_TRUE(stack.waitFor([](const auto& s) { return s.selections.size() == 1 && !s.selectionBusy; }));
    EXPECT_EQ(entries(), 2U);

    stack.controller->addUrls({url(picked.path() / "." / "a.txt")}, transfer::TransferContentKind::FILE);
    stack.controller->addMedia({url(photo)});
    ASSERT_TRUE(stack.waitFor([](const auto& s) { return s.selections.size() == 2 && !s.selectionBusy; }));
    stack.controller->addMedia({url(photo)});
    stack.controller->addUrls({url(b)}, transfer::TransferContentKind::FILE);
    ASSERT_TRUE(settled());
    EXPECT_EQ(stack.state().selections.size(), 2U);
    EXPECT_EQ(entries(), 3U);
    EXPECT_TRUE(stack.state().unavailable.empty());

    // The file selection removed: its files may come again.
    stack.controller->removeSelection(stack.state().selections.front().manifest().transferId());
    ASSERT_TRUE(stack.waitFor([](const auto& s) { return s.selections.size() == 1; }));
    stack.controller->addUrls({url(a)}, transfer::TransferContentKind::FILE);
    ASSERT_TRUE(stack.waitFor([](const auto& s) { return s.selections.size() == 2 && !s.selectionBusy; }));
    EXPECT_EQ(entries(), 2U);
}

// Two picks of one file in flight at once make one entry; a pick that selected nothing leaves
// its file free to be picked again.
TEST(GeneralSelection, APickInPreparationHoldsItsSourcesUntilItEnds) {
    tandrel::testing::TemporaryHome home;
    tandrel::testing::TempDir picked("tandrel-picked");
    GeneralStack stack("Telefon");
    const auto a = writeFile(picked.path() / "a.txt", "a");
    const auto entries = [&] {
        std::size_t count = 0;
        for (const auto& selection : stack.state().selections) {
            count += selection.manifest().entries().size();
        }
        return count;
    };
    stack.controller->addUrls({url(a)}, transfer::TransferContentKind::FILE);
    stack.controller->addUrls({url(a)}, transfer::TransferContentKind::FILE);
    ASSERT_TRUE(stack.waitFor([](const auto& s) { return !s.selections.empty() && !s.selectionBusy; }));
    settle();
    EXPECT_EQ(entries(), 1U);

    const auto later = picked.path() / "later.txt";
    stack.controller->addUrls({url(later)}, transfer::TransferContentKind::FILE);
    ASSERT_TRUE(stack.waitFor([](const auto& s) { return !s.unavailable.empty() && !s.selectionBusy; }));
    writeFile(later, "şimdi var");
    stack.controller->addUrls({url(later)}, transfer::TransferContentKind::FILE);
    EXPECT_TRUE(stack.waitFor([&](const auto& s) { return s.selections.size() == 2 && !s.selectionBusy; }));
    EXPECT_EQ(entries(), 2U);
}

// The files of the system, with the access to one file held until the test lets it go, so that
// its pick stays in preparation.
class HeldFileAccess final : public transfer::FileAccessPlatform {
public:
    explicit HeldFileAccess(std::string held) : held_(std::move(held)) {}

    bool startAccessing(const transfer::PickedUrl& url) override {
        if (url.path() == held_) {
            std::unique_lock lock(mutex_);
            waiting_ = true;
            changed_.wait_for(lock, std::chrono::seconds(20), [this] { return released_; });
        }
        return files_.startAccessing(url);
    }
    void stopAccessing(const transfer::PickedUrl& url) override { files_.stopAccessing(url); }
    std::optional<std::vector<std::uint8_t>> bookmark(const transfer::PickedUrl& url) override {
        return files_.bookmark(url);
    }
    std::optional<Resolved> resolve(std::span<const std::uint8_t> bookmark) override {
        return files_.resolve(bookmark);
    }
    std::optional<std::string> mediaType(const transfer::PickedUrl& url) override { return files_.mediaType(url); }

    bool waiting() {
        std::lock_guard lock(mutex_);
        return waiting_;
    }
    void release() {
        std::lock_guard lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }

private:
    platform::PathFileAccess files_;
    const std::string held_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool waiting_ = false;
    bool released_ = false;
};

// The selection is busy while any pick is in preparation: one that ends before another leaves it
// busy, so nothing is sent without the pick still to come.
TEST(GeneralSelection, TheSelectionStaysBusyUntilEveryPickInPreparationHasEnded) {
    tandrel::testing::TemporaryHome home;
    tandrel::testing::TempDir picked("tandrel-picked");
    const auto slow = writeFile(picked.path() / "yavaş.txt", "yavaş");
    const auto quick = writeFile(picked.path() / "hızlı.txt", "hızlı");
    const auto files = std::make_shared<HeldFileAccess>(slow.string());
    GeneralStack stack("Telefon", [&](IosTransferControllerOptions& options) { options.files = files; });
    stack.controller->addUrls({url(slow)}, transfer::TransferContentKind::FILE);
    ASSERT_TRUE(pumpUntil([&] { return files->waiting(); }));
    stack.controller->addUrls({url(quick)}, transfer::TransferContentKind::FILE);
    ASSERT_TRUE(stack.waitFor([](const auto& s) { return s.selections.size() == 1; }));
    settle();
    EXPECT_TRUE(stack.state().selectionBusy);
    files->release();
    EXPECT_TRUE(stack.waitFor([](const auto& s) { return s.selections.size() == 2 && !s.selectionBusy; }));
}

// `count` empty files in a folder `name` under `under`, fourteen folders deep, every name 250
// bytes long: each file's entry takes nearly 4 KB of the request, so a few thousand files make a
// request of megabytes.
std::filesystem::path deepFolder(const std::filesystem::path& under, const std::string& name, int count) {
    std::filesystem::path deepest = under / name;
    for (char level = 'a'; level < 'a' + 14; ++level) {
        deepest /= std::string(250, level);
    }
    std::filesystem::create_directories(deepest);
    for (int i = 0; i < count; ++i) {
        const std::string number = std::to_string(i);
        writeFile(deepest / (number + std::string(250 - number.size(), 'z')), "");
    }
    return under / name;
}

const std::string kTooLargeText(ui::failureMessage(transfer::TransferFailure::REQUEST_TOO_LARGE));

// A folder whose request no one transfer can carry is refused as it is picked, with the text that
// says to send it in parts; it is not selected and may be picked again.
TEST(GeneralSelection, AFolderNoOneTransferCanCarryIsRefusedWhenItIsPicked) {
    tandrel::testing::TemporaryHome home;
    tandrel::testing::TempDir picked("tandrel-picked");
    GeneralStack stack("Telefon");
    const auto folder = deepFolder(picked.path(), "büyük", 2'600);
    stack.controller->addUrls({url(folder)}, transfer::TransferContentKind::FOLDER);
    ASSERT_TRUE(stack.waitFor([](const auto& s) { return s.error.has_value() && !s.selectionBusy; }));
    EXPECT_EQ(*stack.state().error, kTooLargeText);
    EXPECT_TRUE(stack.state().selections.empty());
    EXPECT_TRUE(stack.state().unavailable.empty());

    // With half of its files gone the same folder fits, and is taken.
    std::vector<std::filesystem::path> files;
    for (const auto& item : std::filesystem::recursive_directory_iterator(folder)) {
        if (item.is_regular_file()) {
            files.push_back(item.path());
        }
    }
    for (std::size_t i = 0; i < files.size() / 2; ++i) {
        std::filesystem::remove(files[i]);
    }
    stack.controller->dismissError();
    stack.controller->addUrls({url(folder)}, transfer::TransferContentKind::FOLDER);
    ASSERT_TRUE(stack.waitFor([](const auto& s) { return s.selections.size() == 1 && !s.selectionBusy; }));
    EXPECT_FALSE(stack.state().error);
}

using GeneralOversized = GeneralPair;

// Two picks that each fit are refused together when the send is tapped: nothing is queued, the
// receiver is never reached, and both picks stay for a send in parts.
TEST_F(GeneralOversized, SelectionsThatFitAloneButNotTogetherAreRefusedWhenTheSendIsTapped) {
    const auto first = deepFolder(outbox.path(), "birinci", 1'300);
    const auto second = deepFolder(outbox.path(), "ikinci", 1'300);
    sender.controller->addUrls({url(first)}, transfer::TransferContentKind::FOLDER);
    ASSERT_TRUE(sender.waitFor([](const auto& s) { return s.selections.size() == 1 && !s.selectionBusy; }));
    sender.controller->addUrls({url(second)}, transfer::TransferContentKind::FOLDER);
    ASSERT_TRUE(sender.waitFor([](const auto& s) { return s.selections.size() == 2 && !s.selectionBusy; }));
    std::size_t together = 0;
    for (const auto& selection : sender.state().selections) {
        ASSERT_LT(transfer::requestSize(selection.manifest()), wire::LogicalFraming::kMaxMessage);
        together += transfer::requestSize(selection.manifest());
    }
    ASSERT_GT(together, wire::LogicalFraming::kMaxMessage);
    EXPECT_FALSE(sender.state().error);

    sender.controller->connect(receiver.state().connectionAddress.value());
    ASSERT_TRUE(sender.waitFor([](const auto& s) { return s.canSend(); }));
    sender.controller->send();
    ASSERT_TRUE(sender.waitFor([](const auto& s) { return s.error.has_value(); }));
    EXPECT_EQ(*sender.state().error, kTooLargeText);
    settle();
    EXPECT_EQ(sender.state().selections.size(), 2U);
    EXPECT_TRUE(sender.state().jobs.empty());
    EXPECT_FALSE(receiver.state().identity);
    EXPECT_FALSE(receiver.state().incoming);
    EXPECT_TRUE(receiver.state().jobs.empty());
}

} // namespace
} // namespace tandrel::ios::testing
