/*
 * Brings faults and awkward content to the controllers and checks what the user gets to see. Two
 * tests cause a failure from outside, through a callback that throws or a file in a folder's
 * place, then look for the error on the screen and as a marked line on stdout, and go on to show
 * that later updates still arrive. The others send an item across the pair and open it on the
 * receiver, where recorders note what would have been opened or copied. Stdout capture has to
 * start before the step that fails and be read after the wait for its error.
 */
#include "GeneralStacks.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace tandrel::ios::testing {
namespace {

using transfer::TransferJobState;

using GeneralFaults = GeneralPair;

// Compares whole lines, so other output around the marker does no harm, but a marker with extra
// text on its line does not count.
bool markedWith(const std::string& out, const std::string& line) {
    const auto lines = splitLines(out);
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// A failed recomputation of the connect link is reported, and discovery keeps reaching the screen.
TEST(GeneralProjection, DiscoveryGoesOnAfterAFailedAddressRefresh) {
    tandrel::testing::TemporaryHome home;
    // The callback holds its own share of the flag, and the atomic lets it be read on another
    // thread while the test changes it.
    auto broken = std::make_shared<std::atomic<bool>>(false);
    GeneralStack stack("Tek", [broken](IosTransferControllerOptions& options) {
        options.address = [broken]() -> std::optional<std::string> {
            if (*broken) {
                throw runtime::StateError("network interfaces could not be read");
            }
            return "127.0.0.1";
        };
    });
    // The flag is still false here, so the stack starts with a working address and the failure
    // comes only with a later refresh.
    ASSERT_TRUE(stack.started());
    const auto device = [](const std::string& hint, const std::string& name) {
        return device::DiscoveredDevice("mdns:" + hint, device::DeviceAdvertisement(name, hint, 4000, {2}, {}, true),
                                        {device::DeviceEndpoint("127.0.0.1", 4000)});
    };
    *broken = true;
    ::testing::internal::CaptureStdout();
    // This sighting leads to an address refresh that now throws. The wait asks for the device and
    // the error together, since the device must be listed despite the failure.
    stack.discovery->sees(device("aaaaaaaaaaaaaaaa", "Bir"));
    ASSERT_TRUE(stack.waitFor([](const auto& s) { return s.discovery.devices().size() == 1 && s.error; }));
    // The marker carries the type of the exception, not its message, and the screen gets a general
    // sentence instead.
    EXPECT_TRUE(markedWith(::testing::internal::GetCapturedStdout(), "TANDREL_GENERAL_ERROR detail=StateError"));
    EXPECT_EQ(stack.state().error, "İşlem tamamlanamadı. Seçimi ve cihaz bağlantısını kontrol et.");

    *broken = false;
    // A different hint makes this a second device instead of an update of the first, so the count
    // has to reach 2.
    stack.discovery->sees(device("bbbbbbbbbbbbbbbb", "İki"));
    ASSERT_TRUE(stack.waitFor([](const auto& s) { return s.discovery.devices().size() == 2; }));
    EXPECT_TRUE(stack.state().connectionAddress.has_value());
}

// A failed refresh of the job list (here the clean-up of media copies) is reported, and later
// jobs and prompts keep reaching the screen.
TEST_F(GeneralFaults, JobListGoesOnAfterAFailedRefresh) {
    // A plain file takes the path where the clean-up expects a folder, which makes it fail. It
    // stays there for the whole test, so the second transfer runs under the same fault.
    writeFile(sender.root.path() / "state" / "MediaDrafts", "not a folder");
    sender.controller->addText("ilk", false);
    ASSERT_TRUE(sender.waitFor([](const auto& s) { return s.selections.size() == 1; }));
    ::testing::internal::CaptureStdout();
    receiveSelection();
    ASSERT_TRUE(sender.waitFor([](const auto& s) { return s.error.has_value(); }));
    EXPECT_TRUE(markedWith(::testing::internal::GetCapturedStdout(), "TANDREL_GENERAL_ERROR detail=StateError"));

    sender.controller->dismissError();
    sender.controller->addText("ikinci", false);
    ASSERT_TRUE(sender.waitFor([](const auto& s) { return s.selections.size() == 1; }));
    receiveSelection();
    // The first job counts too, although its refresh failed. The size check is needed because
    // all_of is true for an empty list.
    ASSERT_TRUE(sender.waitFor([](const auto& s) {
        return s.jobs.size() == 2 && std::all_of(s.jobs.begin(), s.jobs.end(), [](const ui::GeneralJob& card) {
                   return card.job.state() == TransferJobState::COMPLETED;
               });
    }));
}

// A link from another device goes to the desktop only as a web address.
TEST_F(GeneralFaults, ReceivedLinkOpensOnlyAsWebAddress) {
    struct Row {
        const char* name;
        std::string link;
        bool opens;
    };
    const std::vector<Row> rows = {
        {"web address", "https://tandrel.example/yardim?konu=1", true},
        {"local file", "file:///etc/passwd", false},
        {"other scheme", "smb://sunucu/paylasim", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // The rows share one receiver. A preview left from the row before would satisfy the wait
        // below at once with the old link, and an old error would spoil the check of a row that
        // opens.
        receiver.opened.clear();
        receiver.controller->dismissError();
        receiver.controller->dismissPreview();
        sender.controller->addText(row.link, true);
        ASSERT_TRUE(sender.waitFor([](const auto& s) { return s.selections.size() == 1; }));
        const std::string jobId = receiveSelection();
        // Text added as a link arrives under this name, while plain text arrives as "Metin.txt".
        receiver.controller->openItem(jobId, entryId(jobId, "Bağlantı.txt"));
        ASSERT_TRUE(receiver.waitFor([](const auto& s) { return s.textPreview.has_value(); }));
        // Refused links are shown unchanged and marked as links too; the scheme decides only when
        // the link is opened.
        EXPECT_EQ(receiver.state().textPreview->value, row.link);
        EXPECT_TRUE(receiver.state().textPreview->link);
        receiver.controller->openPreviewLink();
        if (row.opens) {
            EXPECT_EQ(receiver.opened, std::vector<QUrl>{QUrl(QString::fromStdString(row.link))});
            EXPECT_FALSE(receiver.state().error.has_value());
        } else {
            EXPECT_TRUE(receiver.opened.empty());
            EXPECT_EQ(receiver.state().error, "Bağlantı açılamadı.");
        }
        // The preview stays open after either outcome, so a refused link can still be read.
        EXPECT_TRUE(receiver.state().textPreview.has_value());
    }
}

// A long received text shows its first 65,536 bytes; a character cut there becomes U+FFFD, and a
// copy takes what is shown.
TEST_F(GeneralFaults, LongTextPreviewIsCutAtItsLimit) {
    // "ç" takes two bytes in UTF-8, so the text has 65,537 bytes and the limit of 65,536 falls
    // between them.
    const std::string text = std::string(65'535, 'a') + "ç";
    sender.controller->addText(text, false);
    ASSERT_TRUE(sender.waitFor([](const auto& s) { return s.selections.size() == 1; }));
    const std::string jobId = receiveSelection();
    receiver.controller->openItem(jobId, entryId(jobId, "Metin.txt"));
    ASSERT_TRUE(receiver.waitFor([](const auto& s) { return s.textPreview.has_value(); }));
    const ui::TextPreview preview = *receiver.state().textPreview;
    EXPECT_TRUE(preview.truncated);
    EXPECT_FALSE(preview.link);
    EXPECT_EQ(preview.title, "Metin.txt");
    // The limit counts bytes of the received text, not of the result: U+FFFD takes three bytes, so
    // the shown value has 65,538.
    EXPECT_EQ(preview.value, std::string(65'535, 'a') + "\xef\xbf\xbd");
    receiver.controller->copyPreview();
    EXPECT_EQ(receiver.copied, std::vector<std::string>{preview.value});
    receiver.controller->dismissPreview();
    EXPECT_FALSE(receiver.state().textPreview.has_value());
}

// A received program, script or launcher is never run: it lands without execute bits, and
// opening it shows its folder (the kinds of file the opener gets are in ReceivedItemsTest).
TEST_F(GeneralFaults, ReceivedItemIsNeverRun) {
    const auto script = writeFile(outbox.path() / "betik.sh", "#!/bin/sh\necho merhaba\n");
    // The sender's copy can be executed by its owner, so a missing execute bit on the receiver
    // comes from the transfer and not from the source.
    std::filesystem::permissions(script, std::filesystem::perms::owner_all | std::filesystem::perms::group_read);
    writeFile(outbox.path() / "kisayol.desktop", "[Desktop Entry]\nType=Application\nExec=sh\n");
    // The literal is split because "E" would otherwise be read as another hex digit of the escape
    // before it. The zeros are built by count, since a C string would end at the first one.
    writeFile(outbox.path() / "program", std::string("\x7f"
                                                     "ELF\x02\x01\x01",
                                                     7) +
                                             std::string(64, '\0'));
    const std::string jobId = receiveFiles({"betik.sh", "kisayol.desktop", "program", "not.txt", "Tatil"});

    // The walk goes into subfolders, so files inside "Tatil" are checked as well. Folders are
    // passed over, because their execute bits mean access and not running.
    for (const auto& item : std::filesystem::recursive_directory_iterator(receiver.receiveFolder())) {
        if (item.is_regular_file()) {
            SCOPED_TRACE(item.path().string());
            EXPECT_EQ(item.status().permissions() &
                          (std::filesystem::perms::owner_exec | std::filesystem::perms::group_exec |
                           std::filesystem::perms::others_exec),
                      std::filesystem::perms::none);
        }
    }

    std::vector<std::string> shown;
    // This handler records local paths in place of opening them.
    receiver.controller->setOnOpenFile([&shown](const QUrl& url) { shown.push_back(url.toLocalFile().toStdString()); });
    struct Row {
        const char* path;
        bool opensItself;
    };
    const Row rows[] = {
        {"betik.sh", false}, {"kisayol.desktop", false}, {"program", false}, {"not.txt", true}, {"Tatil", true}};
    // Stays empty if no folder has the prefix, and the path comparisons below then fail.
    std::filesystem::path transferFolder;
    for (const auto& item : std::filesystem::directory_iterator(receiver.receiveFolder())) {
        if (item.path().filename().string().starts_with("Tandrel-")) {
            transferFolder = item.path();
        }
    }
    for (const auto& row : rows) {
        SCOPED_TRACE(row.path);
        // Emptied for each row, so that the wait sees only this row's call and the comparison
        // proves there was exactly one.
        shown.clear();
        receiver.controller->openItem(jobId, entryId(jobId, row.path));
        ASSERT_TRUE(pumpUntil([&] { return !shown.empty(); }));
        // "not.txt" is expected as the file itself inside the transfer folder, "betik.sh" as the
        // transfer folder alone.
        const auto expected = row.opensItself ? transferFolder / row.path : transferFolder;
        EXPECT_EQ(shown, std::vector<std::string>{expected.string()});
    }
    // Showing the folder in place of the item is a normal outcome and leaves no error on the
    // screen.
    EXPECT_FALSE(receiver.state().error.has_value());
}

} // namespace
} // namespace tandrel::ios::testing
