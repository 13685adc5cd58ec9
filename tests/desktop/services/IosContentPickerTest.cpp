/*
 * Runs IosContentPicker between two fakes: one stands for the screen and keeps each request with
 * its callback, the other stands for the controller and collects what is handed on. A test calls
 * choose, reads the recorded request, then calls pick to answer as the user would, an empty list
 * being a cancel. openDirectory and openFile go another way: they end in preview, whose result the
 * test sets beforehand. Folders are made on the real disk under a temporary home, while paths such
 * as /a/b are only names in urls.
 */
#include "desktop/services/IosContentPicker.h"

#include "support/TemporaryHome.h"

#include <fstream>
#include <gtest/gtest.h>

namespace tandrel::ios {
namespace {

namespace fs = std::filesystem;
using transfer::TransferContentKind;
using ui::ContentChoice;

// One entry per call, so a pick split over two calls would show as two entries, and a call with an
// empty list would still show.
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
        // The callback is kept and not run: the picker stays open until the test calls pick, and a
        // later request takes the place of an unanswered one.
        answer = std::move(picked);
    }
    void pickMedia(const std::optional<std::string>& directory,
                   std::function<void(std::vector<QUrl>)> picked) override {
        mediaDirectories.push_back(directory);
        answer = std::move(picked);
    }
    bool preview(const QUrl& url) override {
        // Noted before the result is given, so a preview that fails is still in the list.
        previews.push_back(url);
        return previewWorks;
    }

    // The slot is emptied before the callback runs, so each answer serves one pick. A second pick
    // without a new request calls an empty function, which throws std::bad_function_call.
    void pick(std::vector<QUrl> urls) { std::exchange(answer, nullptr)(std::move(urls)); }

    bool presentable = true;
    bool previewWorks = true;
    std::vector<DocumentPickerRequest> documents;
    std::vector<std::optional<std::string>> mediaDirectories;
    std::vector<QUrl> previews;
    // One slot for documents and media alike; empty means no picker is waiting.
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
    // Optional so that a test can destroy the picker while the system still holds its callback.
    // Declared after the controller it refers to, so it is also destroyed first.
    std::optional<IosContentPicker> picker{std::in_place, controller, system};
    // Only a path here: openDirectory has to make the folder itself.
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
        // The rows share one controller, and the size check below counts this row's call alone.
        // The documents may pile up, since only the last is read.
        controller.added.clear();
        picker->choose(row.choice);
        // The pick of the row before emptied the slot, so a callback here comes from this choose.
        // Stopping here also keeps pick from calling an empty function.
        ASSERT_TRUE(system->answer);
        const DocumentPickerRequest request = system->documents.back();
        EXPECT_EQ(request.folders, row.folders);
        EXPECT_TRUE(request.multiple);
        system->pick(three);
        ASSERT_EQ(controller.added.size(), 1u);
        EXPECT_EQ(controller.added[0].first, three);
        // The kind is FILE even for the folder and text rows: the choice shapes the request, not
        // what the controller is told.
        EXPECT_EQ(controller.added[0].second, TransferContentKind::FILE);
    }
    EXPECT_TRUE(controller.errors.empty());
}

TEST_F(IosContentPickerTest, mediaPicksGoToTheControllerAndACancelAddsNothing) {
    picker->choose(ContentChoice::MEDIA);
    EXPECT_EQ(system->mediaDirectories.size(), 1u);
    // A cancel must not reach addMedia at all; an empty list passed on would leave one entry and
    // fail the next check.
    system->pick({});
    EXPECT_TRUE(controller.media.empty());

    picker->choose(ContentChoice::MEDIA);
    system->pick({three[0], three[1]});
    // Two pictures picked together arrive as one call with two urls, in the order picked.
    EXPECT_EQ(controller.media, (std::vector<std::vector<QUrl>>{{three[0], three[1]}}));
    EXPECT_TRUE(controller.errors.empty());
    EXPECT_TRUE(system->documents.empty());
}

TEST_F(IosContentPickerTest, filesAndFoldersOpenAtHomeThenWhereTheLastPickWasMadeAndMediaAtPictures) {
    const auto home_ = home.root().string();
    const auto pictures = (home.root() / "Resimler").string();
    picker->choose(ContentChoice::FILES);
    EXPECT_EQ(system->documents.back().directory, home_);
    // The files lie in different folders, and the first one decides: the parent of /a/b/1.pdf is
    // /a/b, and /c is not used.
    system->pick({fileUrl("/a/b/1.pdf"), fileUrl("/c/2.pdf")});
    picker->choose(ContentChoice::FOLDER);
    EXPECT_EQ(system->documents.back().directory, "/a/b");
    // A picked folder: the next picker shows it among its neighbours.
    system->pick({fileUrl("/d/Tatil")});
    picker->choose(ContentChoice::FILES);
    EXPECT_EQ(system->documents.back().directory, "/d");
    // The picker above was opened just to read its directory. Dropping its callback leaves it
    // unanswered, so /d stays the last place.
    system->answer = nullptr;
    // No pictures folder yet: the home folder, not a folder that does not exist.
    picker->choose(ContentChoice::MEDIA);
    system->pick({});
    // Made between two choices of the same picker object, so the folder must be looked up at each
    // choice and not once at construction.
    fs::create_directories(pictures);
    for (int round = 0; round < 2; ++round) {
        picker->choose(ContentChoice::MEDIA);
        system->pick({});
    }
    // The first entry is the home folder although the last document pick was in /d: media does not
    // follow that place.
    EXPECT_EQ(system->mediaDirectories, (std::vector<std::optional<std::string>>{home_, pictures, pictures}));
    // A cancelled picker leaves the last place as it was.
    picker->choose(ContentChoice::FILES);
    EXPECT_EQ(system->documents.back().directory, "/d");
}

TEST_F(IosContentPickerTest, nothingIsPresentedOverAnotherWindowButTheFileManagerStillOpens) {
    system->presentable = false;
    picker->choose(ContentChoice::FILES);
    picker->choose(ContentChoice::MEDIA);
    // One message for each refused choice, so two equal ones.
    EXPECT_EQ(controller.errors, (std::vector<std::string>(2, "Açık pencereyi kapatıp yeniden dene.")));
    EXPECT_TRUE(system->documents.empty());
    // Opening a folder goes ahead although presentable is still false, and the error count stays
    // at two.
    picker->openDirectory(received.string());
    EXPECT_EQ(system->previews, std::vector<QUrl>{fileUrl(received)});
    EXPECT_EQ(controller.errors.size(), 2u);
}

TEST_F(IosContentPickerTest, theReceiveFolderOpensInTheFileManager) {
    picker->openDirectory(received.string());
    // Nothing made the folder before this call, so the mode is the one it was created with: owner
    // only, compared exactly.
    EXPECT_EQ(fs::status(received).permissions(), fs::perms::owner_all);
    EXPECT_EQ(system->previews, std::vector<QUrl>{fileUrl(received)});
    EXPECT_TRUE(system->documents.empty());
    EXPECT_TRUE(controller.errors.empty());

    // The folder exists by now, so the failure comes from the preview and not from making the
    // directory.
    system->previewWorks = false;
    picker->openDirectory(received.string());
    EXPECT_EQ(controller.errors, std::vector<std::string>{"Kayıt klasörü açılamadı."});
}

TEST_F(IosContentPickerTest, aReceivedFolderOpensInTheFileManagerAndAFileIsPreviewed) {
    const fs::path folder = received / "Tatil";
    fs::create_directories(folder);
    picker->openFile(fileUrl(folder));
    EXPECT_EQ(system->previews, std::vector<QUrl>{fileUrl(folder)});
    EXPECT_TRUE(system->documents.empty());

    const fs::path file = received / "rapor.pdf";
    std::ofstream(file) << "pdf";
    picker->openFile(fileUrl(file));
    EXPECT_EQ(system->previews.back(), fileUrl(file));

    system->previewWorks = false;
    // A failed file preview has its own text, which points the user to another way to the file.
    picker->openFile(fileUrl(received / "gone.pdf"));
    EXPECT_EQ(controller.errors, std::vector<std::string>{"Dosya önizlemesi açılamadı. Dosyalar’dan açabilirsin."});
}

TEST_F(IosContentPickerTest, aDirectoryThatCannotBeMadeIsReportedAndNothingOpens) {
    // A plain file stands where a parent folder is needed, so the directory below it cannot be
    // created. The message is the same as for a failed preview, but here preview is not even
    // tried.
    std::ofstream(home.root() / "plain") << "x";
    picker->openDirectory((home.root() / "plain" / "Alınanlar").string());
    EXPECT_EQ(controller.errors, std::vector<std::string>{"Kayıt klasörü açılamadı."});
    EXPECT_TRUE(system->previews.empty());
}

TEST_F(IosContentPickerTest, anAnswerAfterThePickerIsGoneReachesNobody) {
    picker->choose(ContentChoice::FILES);
    // The system is shared and still holds the callback, which now outlives the picker it came
    // from. It must remain callable, yet reach neither the picker nor the controller.
    picker.reset();
    system->pick(three);
    EXPECT_TRUE(controller.added.empty());
}

} // namespace
} // namespace tandrel::ios
