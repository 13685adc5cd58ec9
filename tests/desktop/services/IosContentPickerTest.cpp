#include "desktop/services/IosContentPicker.h"

#include "support/TemporaryHome.h"

#include <fstream>
#include <gtest/gtest.h>

namespace tandrel::ios {
namespace {

namespace fs = std::filesystem;
using transfer::TransferContentKind;
using ui::ContentChoice;

struct FakeTarget final : IosPickerTarget {
    void showError(const std::string& text) override { errors.push_back(text); }
    void addUrls(std::vector<QUrl> urls, TransferContentKind kind) override {
        added.push_back({std::move(urls), kind});
    }
    void addMedia(std::vector<QUrl> picked) override { media.push_back(std::move(picked)); }

    std::vector<std::string> errors;
    std::vector<std::pair<std::vector<QUrl>, TransferContentKind>> added;
    std::vector<std::vector<QUrl>> media;
};

// Records what is presented; the test answers the picker on screen.
struct FakePickerSystem final : PickerSystem {
    bool canPresent() const override { return presentable; }
    void pickDocuments(const DocumentPickerRequest& request, std::function<void(std::vector<QUrl>)> picked) override {
        documents.push_back(request);
        answer = std::move(picked);
    }
    void pickMedia(std::function<void(std::vector<QUrl>)> picked) override {
        ++mediaPickers;
        answer = std::move(picked);
    }
    bool preview(const QUrl& url) override {
        previews.push_back(url);
        return previewWorks;
    }

    void pick(std::vector<QUrl> urls) { std::exchange(answer, nullptr)(std::move(urls)); }

    bool presentable = true;
    bool previewWorks = true;
    std::vector<DocumentPickerRequest> documents;
    int mediaPickers = 0;
    std::vector<QUrl> previews;
    std::function<void(std::vector<QUrl>)> answer;
};

QUrl fileUrl(const fs::path& path) {
    return QUrl::fromLocalFile(QString::fromStdString(path.string()));
}

class IosContentPickerTest : public ::testing::Test {
protected:
    tandrel::testing::TemporaryHome home;
    FakeTarget controller;
    std::shared_ptr<FakePickerSystem> system = std::make_shared<FakePickerSystem>();
    std::optional<IosContentPicker> picker{std::in_place, controller, system};
    fs::path received = home.root() / "Belgeler" / "Alınanlar";
    std::vector<QUrl> three{fileUrl("/a/1.pdf"), fileUrl("/a/2.pdf"), fileUrl("/b/3.txt")};
};

TEST_F(IosContentPickerTest, eachChoiceOpensItsPickerAndHandsThePickOver) {
    struct Row {
        const char* name;
        ContentChoice choice;
        bool folders;
    };
    const std::vector<Row> rows{
        {"files", ContentChoice::FILES, false},
        {"folders come as plain urls", ContentChoice::FOLDER, true},
        {"text is served like files", ContentChoice::TEXT, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        controller.added.clear();
        picker->choose(row.choice);
        ASSERT_TRUE(system->answer);
        const DocumentPickerRequest request = system->documents.back();
        EXPECT_EQ(request.folders, row.folders);
        EXPECT_TRUE(request.multiple);
        EXPECT_EQ(request.directory, std::nullopt);
        system->pick(three);
        ASSERT_EQ(controller.added.size(), 1u);
        EXPECT_EQ(controller.added[0].first, three);
        EXPECT_EQ(controller.added[0].second, TransferContentKind::FILE);
    }
    EXPECT_TRUE(controller.errors.empty());
}

TEST_F(IosContentPickerTest, mediaPicksGoToTheControllerAndACancelAddsNothing) {
    picker->choose(ContentChoice::MEDIA);
    EXPECT_EQ(system->mediaPickers, 1);
    system->pick({});
    EXPECT_TRUE(controller.media.empty());

    picker->choose(ContentChoice::MEDIA);
    system->pick({three[0], three[1]});
    EXPECT_EQ(controller.media, (std::vector<std::vector<QUrl>>{{three[0], three[1]}}));
    EXPECT_TRUE(controller.errors.empty());
    EXPECT_TRUE(system->documents.empty());
}

TEST_F(IosContentPickerTest, nothingIsPresentedOverAnotherWindow) {
    fs::create_directories(received);
    picker->openDirectory(received.string());
    ASSERT_TRUE(picker->browsing());
    system->presentable = false;
    picker->choose(ContentChoice::FILES);
    picker->openDirectory(received.string());
    EXPECT_EQ(controller.errors, (std::vector<std::string>(2, "Açık pencereyi kapatıp yeniden dene.")));
    EXPECT_EQ(system->documents.size(), 1u);
    EXPECT_FALSE(picker->browsing());
}

TEST_F(IosContentPickerTest, aBrowsedFileIsPreviewedUntilTheNextChoice) {
    picker->openDirectory(received.string());
    EXPECT_EQ(fs::status(received).permissions(), fs::perms::owner_all);
    const DocumentPickerRequest request = system->documents.back();
    EXPECT_FALSE(request.folders);
    EXPECT_FALSE(request.multiple);
    EXPECT_EQ(request.directory, received.string());

    const fs::path file = received / "rapor.pdf";
    std::ofstream(file) << "pdf";
    system->pick({fileUrl(file), fileUrl(received / "other.pdf")});
    EXPECT_EQ(system->previews, std::vector<QUrl>{fileUrl(file)});
    EXPECT_TRUE(controller.added.empty());

    // A browser cancelled: no answer comes; the next choice still adds what it picks.
    picker->openDirectory(received.string());
    picker->choose(ContentChoice::FILES);
    system->pick(three);
    EXPECT_EQ(controller.added.size(), 1u);
    EXPECT_EQ(system->previews.size(), 1u);
}

TEST_F(IosContentPickerTest, aReceivedFolderIsBrowsedAndAFileIsPreviewed) {
    const fs::path folder = received / "Tatil";
    fs::create_directories(folder);
    picker->openFile(fileUrl(folder));
    EXPECT_TRUE(system->previews.empty());
    EXPECT_EQ(system->documents.back().directory, folder.string());
    EXPECT_TRUE(picker->browsing());

    const fs::path link = received / "link";
    fs::create_directory_symlink(folder, link);
    picker->openFile(fileUrl(link));
    EXPECT_EQ(system->previews, std::vector<QUrl>{fileUrl(link)});

    system->previewWorks = false;
    picker->openFile(fileUrl(received / "gone.pdf"));
    EXPECT_EQ(controller.errors, std::vector<std::string>{"Dosya önizlemesi açılamadı. Dosyalar’dan açabilirsin."});
}

TEST_F(IosContentPickerTest, aDirectoryThatCannotBeMadeIsReportedAndNothingOpens) {
    std::ofstream(home.root() / "plain") << "x";
    picker->openDirectory((home.root() / "plain" / "Alınanlar").string());
    EXPECT_EQ(controller.errors, std::vector<std::string>{"Kayıt klasörü açılamadı."});
    EXPECT_TRUE(system->documents.empty());
    EXPECT_FALSE(picker->browsing());
}

TEST_F(IosContentPickerTest, anAnswerAfterThePickerIsGoneReachesNobody) {
    picker->choose(ContentChoice::FILES);
    picker.reset();
    system->pick(three);
    EXPECT_TRUE(controller.added.empty());
}

} // namespace
} // namespace tandrel::ios
