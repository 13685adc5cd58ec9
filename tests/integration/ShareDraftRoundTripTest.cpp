// The share extension and the app meet only through the shared container: a draft the extension
// commits must be read back by the app exactly, with the build settings both are built with.
#include "TandrelShare/ShareBuildSettings.h"
#include "TandrelShare/ShareContainer.h"
#include "TandrelShare/ShareDraftSession.h"
#include "TandrelShare/ShareDraftStore.h"
#include "ios/IosShareDrafts.h"
#include "support/TemporaryHome.h"

#include <QUrl>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace tandrel {
namespace {

namespace fs = std::filesystem;

TEST(ShareDraftRoundTrip, TheAppReadsWhatTheExtensionCommits) {
    testing::TemporaryHome home;
    const fs::path source = home.root() / "kaynak";
    fs::create_directories(source / "klasör");
    std::ofstream(source / "rapor.pdf") << "pdf";
    std::ofstream(source / "klasör" / "not.txt") << "not";

    const auto container = share::appGroupContainer(share::bundleAppGroup());
    ASSERT_TRUE(container.has_value());
    const share::ShareDraftStore store(*container);
    const auto session = store.begin();
    session->appendFile(QUrl::fromLocalFile(QString::fromStdString((source / "rapor.pdf").string())));
    session->appendFile(QUrl::fromLocalFile(QString::fromStdString((source / "klasör").string())));
    session->appendText(QStringLiteral("merhaba"));
    session->appendText(QStringLiteral("https://example.org/a"), true);
    const QString id = session->commit();

    const auto drafts = ios::iosShareDrafts();
    ASSERT_NE(drafts, nullptr);
    const auto pending = drafts->pending({});
    ASSERT_EQ(pending.size(), 1u);
    EXPECT_EQ(pending.front().id, id.toStdString());
    ASSERT_EQ(pending.front().entries.size(), 4u);
    const transfer::TransferContentKind kinds[] = {
        transfer::TransferContentKind::FILE, transfer::TransferContentKind::FOLDER, transfer::TransferContentKind::TEXT,
        transfer::TransferContentKind::LINK};
    for (std::size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(pending.front().entries[i].kind, kinds[i]);
        EXPECT_TRUE(fs::exists(pending.front().entries[i].url.toLocalFile().toStdString()));
    }
    // The user's own files were only read.
    EXPECT_TRUE(fs::exists(source / "rapor.pdf"));
    EXPECT_TRUE(fs::exists(source / "klasör" / "not.txt"));
}

} // namespace
} // namespace tandrel
