/*
 * Exercises the transfer controller through the actions a screen would call and checks what comes
 * out: the published state, the stored settings, the printed markers and the calls that reach its
 * fakes. Many actions finish after the call returns, so a test calls one and then waits with
 * waitFor or pumpUntil for the result that proves it. Where nothing should happen there is nothing
 * to wait for, and settle gives a wrong result time to appear. Errors and notices stay in the
 * state until cleared, so a test dismisses one before waiting for the same kind again. The
 * GeneralActions tests use a sender and a receiver; the others that need a controller build one
 * GeneralStack, often with changed options.
 */
#include "GeneralStacks.h"

#include "crypto/Base64.h"
#include "desktop/shell/OutsidePairingPrompt.h"
#include "session/PairUri.h"
#include "session/TransportException.h"
#include "transfer/model/ContentAccessException.h"
#include "transfer/model/NoAvailableContent.h"
#include "transfer/stream/TransferResumeRejected.h"
#include "ui/kit/TransferTexts.h"

#include <gtest/gtest.h>

namespace tandrel::ios::testing {
namespace {

using transfer::TransferJobState;

// The fallback sentence for a failure that has none of its own. The tests below expect it for a
// revoked trust, a bad argument, a refused name, a refused change of mode and a QR code asked for
// before the stack runs.
constexpr const char* kGenericText = "İşlem tamamlanamadı. Seçimi ve cihaz bağlantısını kontrol et.";

using GeneralActions = GeneralPair;

// Every failure of an action ends as one marker naming its type and one sentence chosen by it; a
// save that works says so and keeps the received file.
TEST_F(GeneralActions, RunnerShowsOneSentencePerFailureType) {
    writeFile(outbox.path() / "kare.jpg", "\xff\xd8\xff\xe0 bir fotoğraf");
    const std::string jobId = receiveFiles({"kare.jpg"});
    const std::string photo = entryId(jobId, "kare.jpg");
    // One failure for the fake gallery to raise, with the type name expected in the printed marker
    // and the sentence expected in the state. The two are checked apart because different types
    // can share a sentence.
    struct Row {
        const char* name;
        std::exception_ptr failure;
        std::string marker;
        std::string text;
    };
    // ContentAccessException and NoAvailableContent give the same sentence but different markers.
    // The last two rows have no sentence of their own and end in kGenericText.
    const std::vector<Row> rows = {
        {"update required", std::make_exception_ptr(session::DeviceUpdateRequired()), "DeviceUpdateRequired",
         "Diğer cihazdaki Tandrel sürümünü güncelle."},
        {"resume rejected",
         std::make_exception_ptr(transfer::TransferResumeRejected(transfer::TransferRejection::BUSY)),
         "TransferResumeRejected", std::string(ui::resumeRejectionMessage(transfer::TransferRejection::BUSY))},
        {"content access",
         std::make_exception_ptr(
             transfer::ContentAccessException(transfer::ContentAccessFailure::ACCESS_REVOKED, "access revoked")),
         "ContentAccessException", "İçeriğe erişilemiyor. Dosyayı yeniden seç."},
        {"nothing available", std::make_exception_ptr(transfer::NoAvailableContent({})), "NoAvailableContent",
         "İçeriğe erişilemiyor. Dosyayı yeniden seç."},
        {"gallery permission", std::make_exception_ptr(GalleryPermissionDenied()), "GalleryPermissionDenied",
         "Galeriye kaydetmek için fotoğraf ekleme izni gerekli. Dosyalar’daki kopya korunuyor."},
        {"gallery save", std::make_exception_ptr(GallerySaveFailed()), "GallerySaveFailed",
         "Galeriye kaydedilemedi. Dosyalar’daki kopya korunuyor."},
        {"trust revoked", std::make_exception_ptr(session::TrustRevoked()), "TrustRevoked", kGenericText},
        {"argument", std::make_exception_ptr(runtime::ArgumentError("bad input")), "ArgumentError", kGenericText},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Neighbouring rows can expect the same sentence, so an error left from one row could
        // satisfy the next row's wait before its own save has failed.
        receiver.controller->dismissError();
        // The fake raises this on the coming save. The saves after the loop set no failure and are
        // expected to work, so each one has to be used up by a single save.
        gallery->next = row.failure;
        ::testing::internal::CaptureStdout();
        receiver.controller->saveMediaToGallery()(jobId, photo);
        ASSERT_TRUE(receiver.waitFor([&](const auto& s) { return !s.savingToGallery && s.error == row.text; }));
        // Compares the whole captured output, so a second marker or any other printed line fails
        // the row as well.
        EXPECT_EQ(splitLines(::testing::internal::GetCapturedStdout()),
                  std::vector<std::string>{"TANDREL_GENERAL_ERROR detail=" + row.marker});
        EXPECT_FALSE(receiver.state().notice.has_value());
    }
    // A save clears the error shown; a second tap while it runs is dropped.
    receiver.controller->showError("önceki hata");
    receiver.controller->saveMediaToGallery()(jobId, photo);
    receiver.controller->saveMediaToGallery()(jobId, photo);
    ASSERT_TRUE(receiver.waitFor([](const auto& s) { return !s.savingToGallery && s.notice.has_value(); }));
    // Gives a second save that was not dropped time to arrive before the saved items are counted.
    settle();
    EXPECT_EQ(receiver.state().notice, "Galeriye kaydedildi. Dosyalar’daki kopya korunuyor.");
    EXPECT_FALSE(receiver.state().error.has_value());
    ASSERT_EQ(gallery->saved.size(), 1U);
    EXPECT_FALSE(gallery->saved.front().second);
    // The gallery is handed a local file, and that file must still exist after the save, as the
    // notice promises.
    EXPECT_TRUE(std::filesystem::exists(gallery->saved.front().first.toLocalFile().toStdString()));

    // Saved again: no second copy, and the user is told it is there already.
    receiver.controller->dismissNotice();
    // The earlier notice is dismissed first; otherwise the wait below would end on it before this
    // save has answered.
    receiver.controller->saveMediaToGallery()(jobId, photo);
    ASSERT_TRUE(receiver.waitFor([](const auto& s) { return !s.savingToGallery && s.notice.has_value(); }));
    EXPECT_EQ(receiver.state().notice, "Bu öğe galeride zaten kayıtlı. Dosyalar’daki kopya korunuyor.");
    EXPECT_FALSE(receiver.state().error.has_value());
    // Still one item from three taps and this repeat: the fake did not record the file again.
    EXPECT_EQ(gallery->saved.size(), 1U);
}

// Checks the state of a stack that is built but never started, so the name and the receiving
// switch can come from nothing but the options and the stored settings.
TEST(GeneralSettings, InitialNameAndReceivingFollowTheStoredSettings) {
    tandrel::testing::TemporaryHome home;
    struct Row {
        const char* name;
        // When false the controller gets a null settings object, and the stored values of the row
        // are never written. That row therefore expects the platform name and receiving on,
        // despite its stored name and false.
        bool withDefaults;
        std::optional<QVariant> storedName;
        std::optional<QVariant> storedReceiving;
        std::string platformName;
        std::string expectedName;
        bool expectedReceiving;
    };
    // One character over the 100 that a name may have.
    const std::string longName(101, 'a');
    // A stored name wins over the platform name. If the chosen name is invalid the result is "Bu
    // cihaz", even when the platform name "Masa" would be valid: a bad stored name does not fall
    // back to it. In the last row 84 signs of 3 bytes make 252 bytes, so the name fails on its
    // bytes while its length is well below 100.
    const std::vector<Row> rows = {
        {"nothing stored", true, std::nullopt, std::nullopt, "Masa", "Masa", true},
        {"no settings at all", false, QVariant("Kayıtlı"), QVariant(false), "Masa", "Masa", true},
        {"stored name and receiving off", true, QVariant("Kayıtlı"), QVariant(false), "Masa", "Kayıtlı", false},
        {"stored receiving on", true, std::nullopt, QVariant(true), "Masa", "Masa", true},
        {"platform name too long", true, std::nullopt, std::nullopt, longName, "Bu cihaz", true},
        {"stored name with a tab", true, QVariant("Ka\tyıt"), std::nullopt, "Masa", "Bu cihaz", true},
        {"stored name of blanks", true, QVariant("   "), std::nullopt, "Masa", "Bu cihaz", true},
        {"stored name of 252 bytes", true, QVariant(QString(84, QChar(0x20AC))), std::nullopt, "Masa", "Bu cihaz",
         true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // The callback changes the options the stack is built from. The name given here does not
        // matter because the callback replaces it with the row's platform name.
        GeneralStack stack("unused", [&](IosTransferControllerOptions& options) {
            if (!row.withDefaults) {
                options.defaults = std::shared_ptr<QSettings>();
            } else {
                const auto& defaults = *options.defaults;
                // The rows share one temporary home, so anything an earlier row stored is removed
                // before this row writes its own values.
                defaults->clear();
                if (row.storedName) {
                    defaults->setValue("tandrel.deviceName", *row.storedName);
                }
                if (row.storedReceiving) {
                    defaults->setValue("tandrel.receiving", *row.storedReceiving);
                }
            }
            options.name = row.platformName;
        });
        const auto state = stack.state();
        EXPECT_EQ(state.name, row.expectedName);
        EXPECT_EQ(state.receiving, row.expectedReceiving);
        EXPECT_FALSE(state.ready);
        EXPECT_FALSE(state.destinationEditable);
        EXPECT_TRUE(state.legacyPairingOnly);
        EXPECT_EQ(state.destinationLabel, stack.receiveFolder().string());
        EXPECT_FALSE(stack.controller->legacy().value());
        EXPECT_FALSE(stack.controller->qr().value().has_value());
    }
}

// The settings show where received files really go: below the home folder step by step, else in full.
TEST(GeneralSettings, ReceiveLocationIsShownFromTheRealFolder) {
    tandrel::testing::TemporaryHome home;
    GeneralStack stack("Telefon", [](IosTransferControllerOptions& options) {
        options.destination = (std::filesystem::path(std::getenv("HOME")) / "Belgeler" / "Alınanlar").string();
    });
    // The home folder is dropped from the path and the remaining steps are joined:
    // HOME/Belgeler/Alınanlar becomes "Belgeler · Alınanlar".
    EXPECT_EQ(stack.state().destinationLabel, "Belgeler · Alınanlar");
}

TEST(GeneralSettings, ValidNameChecksBlanksLengthBytesAndControls) {
    struct Row {
        const char* name;
        std::string text;
        bool valid;
    };
    // The euro sign takes 3 bytes in UTF-8, so 83 of them make 249 bytes and one more makes 252.
    // Both counts stay under 100 characters, which leaves the byte limit as the deciding check.
    std::string euros83;
    for (int i = 0; i < 83; ++i) {
        euros83 += "€";
    }
    // The length is taken from the text as given: 100 letters and a trailing blank are refused,
    // although trimming would bring them back to 100. The C1 row holds U+0085 as two bytes,
    // neither of them below 0x20, so a check for low byte values alone would miss it.
    const std::vector<Row> rows = {
        {"plain", "Mutfak", true},
        {"blank", " \t ", false},
        {"100 units", std::string(100, 'x'), true},
        {"101 units", std::string(100, 'x') + " ", false},
        {"249 bytes", euros83, true},
        {"252 bytes", euros83 + "€", false},
        {"line break", "Bir\niki", false},
        {"C1 control", "Bir\xc2\x85iki", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(IosTransferController::validName(row.text), row.valid);
    }
}

// Renaming restarts the stack under the trimmed name; the receiving switch is stored and published.
TEST(GeneralSettings, RenameAndReceivingSwitchAreStoredAndPublished) {
    tandrel::testing::TemporaryHome home;
    GeneralStack stack("Eski ad");
    ASSERT_TRUE(stack.started());
    stack.controller->saveName("  Yeni ad  ");
    ASSERT_TRUE(stack.waitFor([](const auto& s) { return s.ready && s.name == "Yeni ad"; }));
    // The state and the discovery record are separate outputs, so the new name is awaited in the
    // record too.
    ASSERT_TRUE(
        pumpUntil([&] { return stack.discovery->published() && stack.discovery->published()->name() == "Yeni ad"; }));
    EXPECT_EQ(stack.defaults->value("tandrel.deviceName").toString(), "Yeni ad");

    // 101 characters before trimming, so the name is refused and the one saved above stays in
    // force.
    stack.controller->saveName(std::string(100, 'x') + " ");
    ASSERT_TRUE(stack.waitFor([](const auto& s) { return s.error == kGenericText; }));
    EXPECT_EQ(stack.state().name, "Yeni ad");

    stack.controller->receiving(false);
    ASSERT_TRUE(pumpUntil([&] { return !stack.discovery->published()->acceptingTransfers(); }));
    EXPECT_FALSE(stack.state().receiving);
    EXPECT_FALSE(stack.defaults->value("tandrel.receiving").toBool());
}

// The computer mode as the general controller sees it: what it was asked, and whether it is busy.
class FakeComputerMode final : public ComputerMode {
public:
    void start() override { calls.push_back("start"); }
    void startDiscovery() override { calls.push_back("startDiscovery"); }
    void stopDiscovery() override { calls.push_back("stopDiscovery"); }
    void handleUrl(const std::string& url) override { calls.push_back("handleUrl " + url); }
    void pause() override { calls.push_back("pause"); }
    void refreshLibrary() override { calls.push_back("refreshLibrary"); }
    bool busy() const override { return sending; }
    bool pairing() const override { return false; }

    std::vector<std::string> calls;
    // Set by a test to make busy() answer true, which must keep the controller from leaving the
    // computer mode.
    bool sending = false;
};

// Builds a well-formed link from a fixed key, so every call returns the same text and a test can
// compare the link it sent with the link that arrived. The URL-safe form without padding keeps
// characters with a meaning in a query out of the key.
std::string pairingLink() {
    const std::vector<std::uint8_t> key(session::PairUri::kKeySize, 0x5a);
    return "tandrel://pair?v=1&h=127.0.0.1&p=4000&s=" +
           crypto::Base64::encode(key, crypto::Base64::Variant::URL_SAFE_NO_PADDING) + "&n=Masa";
}

// The app goes to the computer mode only while nothing moves, and comes back to a started stack.
TEST(GeneralComputerMode, HandOverAndBack) {
    tandrel::testing::TemporaryHome home;
    auto computer = std::make_shared<FakeComputerMode>();
    GeneralStack stack("Telefon",
                       [computer](IosTransferControllerOptions& options) { options.computerMode = computer; });
    ASSERT_TRUE(stack.started());

    // The link goes over as connect read it, so the computer mode reads the same link.
    stack.controller->connect("  " + pairingLink() + "\x1c");
    ASSERT_TRUE(pumpUntil([&] { return stack.controller->legacy().value() && computer->calls.size() == 3; }));
    // The blanks before the link and the control character after it are gone, and the mode is
    // started before it is given the link.
    EXPECT_EQ(computer->calls, (std::vector<std::string>{"start", "startDiscovery", "handleUrl " + pairingLink()}));
    EXPECT_FALSE(stack.state().ready);
    EXPECT_EQ(stack.discovery->published(), std::nullopt);

    // In the computer mode the app's comings and goings drive that mode; a start builds nothing.
    computer->calls.clear();
    stack.controller->background();
    stack.controller->activate();
    ASSERT_TRUE(pumpUntil([&] { return computer->calls.size() == 4; }));
    // The order is part of the check: startDiscovery and refreshLibrary are recorded ahead of
    // pause and stopDiscovery, although background is called before activate.
    EXPECT_EQ(computer->calls,
              (std::vector<std::string>{"startDiscovery", "refreshLibrary", "pause", "stopDiscovery"}));
    stack.controller->start();
    settle();
    EXPECT_FALSE(stack.state().ready);

    // A busy computer mode refuses the way back: the error is shown and the mode stays. Once the
    // flag is cleared the same call succeeds.
    computer->sending = true;
    stack.controller->leaveLegacy();
    ASSERT_TRUE(stack.waitFor([](const auto& s) { return s.error == kGenericText; }));
    EXPECT_TRUE(stack.controller->legacy().value());
    computer->sending = false;
    // Emptied so that the comparison after the return sees nothing but the calls made by leaving.
    computer->calls.clear();
    stack.controller->dismissError();
    stack.controller->leaveLegacy();
    ASSERT_TRUE(stack.waitFor([](const auto& s) { return s.ready; }));
    EXPECT_FALSE(stack.controller->legacy().value());
    EXPECT_EQ(computer->calls, std::vector<std::string>{"stopDiscovery"});

    // The settings button goes over without a link.
    computer->calls.clear();
    // With true, showQr changes to the computer mode; with false, as in GeneralQr below, it shows
    // this device's own link. No handleUrl follows here because there is no link to pass.
    stack.controller->showQr(true);
    ASSERT_TRUE(pumpUntil([&] { return computer->calls.size() == 2; }));
    EXPECT_EQ(computer->calls, (std::vector<std::string>{"start", "startDiscovery"}));
}

TEST_F(GeneralActions, ComputerModeWaitsForTheActiveTransfer) {
    // With nothing moving the check answers false and leaves no error behind, so asking it is
    // harmless when idle.
    EXPECT_FALSE(sender.controller->refusePairingWhileBusy());
    EXPECT_FALSE(sender.state().error);
    // The transfer stays unfinished until the reader is released further down, which keeps the
    // sender busy for both refusals.
    const auto ids = heldSend();
    sender.controller->connect(pairingLink());
    ASSERT_TRUE(sender.waitFor([](const auto& s) { return s.error == kGenericText; }));
    EXPECT_FALSE(sender.controller->legacy().value());
    EXPECT_TRUE(sender.state().ready);

    // The same check before anybody is asked about an outside pairing link: refused as connect
    // refuses it, and nothing is handed on.
    sender.controller->dismissError();
    std::vector<std::string> handed;
    // The prompt gets two callbacks: one that takes an accepted link and one that may refuse it
    // beforehand. While the second answers true, route neither shows the prompt nor hands the link
    // on, and the error comes from the controller's own check.
    OutsidePairingPrompt prompt([&handed](const std::string& url) { handed.push_back(url); },
                                [this] { return sender.controller->refusePairingWhileBusy(); });
    prompt.route(pairingLink());
    EXPECT_FALSE(prompt.shown());
    EXPECT_TRUE(handed.empty());
    EXPECT_EQ(sender.state().error, kGenericText);

    sender.reader->release();
    // The same link gets through only after the job is COMPLETED, so the test waits for that state
    // before routing it again.
    ASSERT_TRUE(
        sender.waitFor([&](const auto&) { return hasState(sender.job(ids.first), TransferJobState::COMPLETED); }));
    sender.controller->dismissError();
    prompt.route(pairingLink());
    EXPECT_TRUE(prompt.shown());
    EXPECT_FALSE(sender.state().error);
}

TEST(GeneralQr, ShowsThisDevicesLinkOnlyWhileTheStackRuns) {
    tandrel::testing::TemporaryHome home;
    GeneralStack stack("Telefon");
    // Before the start there is no address to show, so the request ends in an error and the QR
    // value stays empty.
    stack.controller->showQr(false);
    ASSERT_TRUE(stack.waitFor([](const auto& s) { return s.error == kGenericText; }));
    EXPECT_FALSE(stack.controller->qr().value().has_value());
    ASSERT_TRUE(stack.started());
    stack.controller->showQr(false);
    ASSERT_TRUE(pumpUntil([&] { return stack.controller->qr().value().has_value(); }));
    EXPECT_EQ(stack.controller->qr().value(), stack.state().connectionAddress);
    stack.controller->dismissQr();
    EXPECT_FALSE(stack.controller->qr().value().has_value());

    // Without a scanner or pickers the screen is told so.
    stack.controller->scanQr();
    // This and the next two checks read the state without waiting, so these refusals must be
    // published before the call returns.
    EXPECT_EQ(stack.state().error, QrScanner::kCannotPresent);
    stack.controller->chooseContent(ui::ContentChoice::FILES);
    EXPECT_EQ(stack.state().error, "Dosya seçici henüz hazır değil.");
    stack.controller->openDestination();
    EXPECT_EQ(stack.state().error, "Dosyalar görünümü henüz hazır değil.");
}

} // namespace
} // namespace tandrel::ios::testing

namespace tandrel::ios::testing {
namespace {

// A missing root gives an empty list, so the checks for no copies hold whether the parent folder
// was emptied or never made.
std::vector<std::filesystem::path> foldersIn(const std::filesystem::path& root) {
    std::vector<std::filesystem::path> folders;
    if (std::filesystem::exists(root)) {
        for (const auto& item : std::filesystem::directory_iterator(root)) {
            folders.push_back(item.path());
        }
    }
    return folders;
}

// Picked photos and videos become owned copies; what cannot be copied is left out by name, and
// removing or clearing the selection deletes its copies.
TEST(GeneralSelection, PickedMediaAreCopiedAndTheirCopiesGoWithTheSelection) {
    tandrel::testing::TemporaryHome home;
    tandrel::testing::TempDir picked("tandrel-picked");
    GeneralStack stack("Telefon");
    const auto copies = stack.root.path() / "state" / "MediaDrafts";
    const auto photo = writeFile(picked.path() / "kare.jpg", "\xff\xd8\xff\xe0 foto");
    const auto video = writeFile(picked.path() / "klip.mp4", "video baytları");
    const auto url = [](const std::filesystem::path& path) {
        return QUrl::fromLocalFile(QString::fromStdString(path.string()));
    };

    // The middle file was never written. The two that exist still form one selection in the order
    // given, and the missing one is listed by its name.
    stack.controller->addMedia({url(photo), url(picked.path() / "kayıp.jpg"), url(video)});
    ASSERT_TRUE(stack.waitFor([](const auto& s) { return s.selections.size() == 1 && !s.selectionBusy; }));
    const auto entries = stack.state().selections.front().manifest().entries();
    ASSERT_EQ(entries.size(), 2U);
    EXPECT_EQ(entries[0].kind(), transfer::TransferContentKind::PHOTO);
    EXPECT_EQ(entries[1].kind(), transfer::TransferContentKind::VIDEO);
    ASSERT_EQ(stack.state().unavailable.size(), 1U);
    EXPECT_EQ(stack.state().unavailable.front().name(), "kayıp.jpg");
    // One folder for each copied file; the missing item leaves none behind.
    EXPECT_EQ(foldersIn(copies).size(), 2U);

    // Nothing usable: no selection, no copy left, the items listed.
    stack.controller->addMedia({url(picked.path() / "yok.mp4")});
    // The list of unavailable items grows across picks: one from the first and one from this. The
    // earlier selection and its two copies are untouched.
    ASSERT_TRUE(stack.waitFor([](const auto& s) { return s.unavailable.size() == 2 && !s.selectionBusy; }));
    EXPECT_EQ(stack.state().selections.size(), 1U);
    EXPECT_EQ(foldersIn(copies).size(), 2U);

    stack.controller->removeSelection(stack.state().selections.front().manifest().transferId());
    ASSERT_TRUE(stack.waitFor([](const auto& s) { return s.selections.empty(); }));
    // Read as soon as the selection has left the state, so its copies must be deleted by the time
    // that state is visible.
    EXPECT_TRUE(foldersIn(copies).empty());
    // Removing a selection does not clear the list of unavailable items; continueAvailable does
    // that below.
    EXPECT_EQ(stack.state().unavailable.size(), 2U);

    stack.controller->addMedia({url(photo)});
    // A text is added beside the photo, so clearing is tried on two selections of different kinds.
    stack.controller->addText("not", false);
    ASSERT_TRUE(stack.waitFor([](const auto& s) { return s.selections.size() == 2 && !s.selectionBusy; }));
    stack.controller->continueAvailable();
    EXPECT_TRUE(stack.state().unavailable.empty());
    stack.controller->clearSelection();
    ASSERT_TRUE(stack.waitFor([](const auto& s) { return s.selections.empty(); }));
    EXPECT_TRUE(foldersIn(copies).empty());
}

} // namespace
} // namespace tandrel::ios::testing

namespace tandrel::ios::testing {
namespace {

// "Yenile" opens the settings page when discovery was refused, and otherwise starts the stack.
TEST(GeneralRefresh, OpensSettingsWhenDiscoveryIsRefusedElseStarts) {
    tandrel::testing::TemporaryHome home;
    int asked = 0;
    // The settings page is replaced by a callback that counts its calls and reports that it could
    // not open, which is what leads to the error awaited below.
    GeneralStack stack("Tek", [&asked](IosTransferControllerOptions& options) {
        options.openSettingsPage = [&asked](std::function<void(bool)> done) {
            ++asked;
            done(false);
        };
    });
    stack.discovery->set(device::DiscoveryState(device::DiscoveryStatus::PERMISSION_DENIED));
    // The refresh chooses its path by the discovery status, so the refusal has to reach the
    // controller's state before refresh is called.
    ASSERT_TRUE(stack.waitFor(
        [](const auto& s) { return s.discovery.status() == device::DiscoveryStatus::PERMISSION_DENIED; }));
    stack.controller->refresh();
    ASSERT_TRUE(stack.waitFor([](const auto& s) { return s.error == "Ayarlar açılamadı."; }));
    EXPECT_EQ(asked, 1);
    EXPECT_FALSE(stack.state().ready);

    stack.discovery->set(device::DiscoveryState(device::DiscoveryStatus::STOPPED));
    stack.controller->refresh();
    ASSERT_TRUE(stack.waitFor([](const auto& s) { return s.ready; }));
    // The count has not moved: this refresh started the stack without asking for the settings
    // page.
    EXPECT_EQ(asked, 1);
}

} // namespace
} // namespace tandrel::ios::testing
