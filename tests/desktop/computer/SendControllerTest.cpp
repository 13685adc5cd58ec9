/*
 * Drives the send controller through pairing, scanning, sending, pausing, library access, settings
 * and discovery, mostly against a scripted computer on loopback. A test calls an action, pumps the
 * main loop until the controller is idle, and then compares the controller's state, the marker
 * lines on standard output and what the computer received. State is checked after the pump because
 * the work of an action goes on while the loop runs. Several tests build a second controller over
 * the same home, which is how they check what was stored by the first.
 */
#include "ComputerModeFixture.h"

#include "desktop/services/LastTransfer.h"
#include "desktop/services/UserDefaults.h"
#include "platform/photos/FolderGallery.h"

#include <algorithm>

namespace tandrel::ios::testing {
namespace {

using ui::TransferPhase;

class SendControllerTest : public ComputerModeTest {
protected:
    // The marker lines written while the loop runs until `done`.
    template <class Predicate> std::vector<std::string> markersUntil(Predicate done) {
        ::testing::internal::CaptureStdout();
        // The result is kept and checked after the capture has been collected. GoogleTest allows
        // one capture of standard output at a time, so the capture must be closed even when the
        // condition was not reached, or the next one would abort the test program.
        const bool reached = pumpUntil(done);
        auto lines = splitLines(::testing::internal::GetCapturedStdout());
        EXPECT_TRUE(reached);
        return lines;
    }

    // Compares whole lines at any position, for markers whose neighbours a test does not want to
    // fix.
    static bool has(const std::vector<std::string>& lines, const std::string& line) {
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }
};

TEST_F(SendControllerTest, PairsByLinkThenSendsTheLibraryAndRemembersTheSend) {
    // Two pictures and one video give photos=2 videos=1 in the library marker, and their sizes
    // 1000 + 2000 + 3000 give the 6000 bytes expected after the send.
    addPhoto("a.jpg", 1000);
    addPhoto("b.png", 2000);
    addPhoto("c.mp4", 3000);
    // The line feed in the name is deliberate. A marker has to stay on one line, so it prints a
    // blank in its place, while the state keeps the name unchanged.
    ScriptedComputer computer("Masa\nüstü");
    SendController controller(services());

    controller.start();
    auto lines = markersUntil([&] { return controller.idle(); });
    EXPECT_EQ(lines, std::vector<std::string>{"TANDREL_LIBRARY photos=2 videos=1 limited=false"});
    EXPECT_FALSE(controller.state().peerName);
    EXPECT_EQ(controller.state().photoAccess, ui::PhotoAccess::ALLOWED);

    controller.pair(computer.link);
    lines = markersUntil([&] { return controller.idle(); });
    EXPECT_EQ(lines, std::vector<std::string>{"TANDREL_PAIRED name=Masa üstü"});
    EXPECT_EQ(controller.state().peerName, "Masa\nüstü");
    EXPECT_FALSE(controller.state().pairing);
    EXPECT_FALSE(controller.state().error);
    EXPECT_TRUE(controller.state().canStart());

    controller.sendNew();
    lines = markersUntil([&] { return controller.idle(); });
    ASSERT_FALSE(lines.empty());
    // The first and the last marker are fixed, as is the report that reaches 3 of 3. How many
    // progress lines come between them is left open.
    EXPECT_EQ(lines.front(), "TANDREL_SEND_PROGRESS done=0 total=3 bytes=0");
    EXPECT_EQ(lines.back(), "TANDREL_SEND_DONE sent=3 skipped=0 failed=0");
    EXPECT_TRUE(has(lines, "TANDREL_SEND_PROGRESS done=3 total=3 bytes=6000"));
    EXPECT_EQ(computer.received().size(), 3u);

    const auto& state = controller.state();
    EXPECT_EQ(state.phase, TransferPhase::COMPLETE);
    // The arguments follow the order of the final marker, sent, skipped and failed, with the bytes
    // last.
    EXPECT_EQ(state.stats, transfer::TransferStats(3, 0, 0, 6000));
    ASSERT_TRUE(state.lastTransfer);
    EXPECT_EQ(state.lastTransfer->peerName, "Masa\nüstü");
    EXPECT_EQ(state.lastTransfer->stats, transfer::TransferStats(3, 0, 0, 6000));
    EXPECT_EQ(controller.readLastTransfer(), state.lastTransfer);
    // The completed state keeps the last report.
    ASSERT_TRUE(state.progress);
    EXPECT_EQ(state.progress->processed(), 3);

    // Finishing goes back to the selection and reads the library again, hence the second library
    // marker. It clears progress and stats of the finished send but keeps the last transfer, which
    // the screen still shows.
    controller.finish();
    lines = markersUntil([&] { return controller.idle(); });
    EXPECT_EQ(controller.state().phase, TransferPhase::SELECTION);
    EXPECT_FALSE(controller.state().progress);
    EXPECT_FALSE(controller.state().stats);
    EXPECT_TRUE(controller.state().lastTransfer);
    EXPECT_EQ(lines, std::vector<std::string>{"TANDREL_LIBRARY photos=2 videos=1 limited=false"});
}

TEST_F(SendControllerTest, SendsGoToTheComputerPairedLastEvenWhenItWasTrustedBefore) {
    addPhoto("a.jpg", 100);
    // Declared before the computer that uses it, so it is destroyed after it. The directory also
    // has to outlast the first office instance, because the second one takes its identity from
    // there.
    store::testing::TempDir officeState;
    auto office = std::make_unique<ScriptedComputer>("Ofis", officeState.path());
    ScriptedComputer home("Ev");
    SendController controller(services());
    controller.start();
    ASSERT_TRUE(pumpUntil([&] { return controller.idle(); }));

    // A failed ASSERT inside a lambda leaves the lambda and not the test, so the steps after a
    // failed pairing still run and may report failures of their own.
    const auto pairWith = [&](const std::string& link, const std::string& name) {
        controller.pair(link);
        ASSERT_TRUE(pumpUntil([&] { return controller.idle(); }));
        ASSERT_FALSE(controller.state().error) << *controller.state().error;
        EXPECT_EQ(controller.state().peerName, name);
    };
    pairWith(office->link, "Ofis");
    pairWith(home.link, "Ev");
    // The office computer again, still trusted, with a new link of its own.
    office = std::make_unique<ScriptedComputer>("Ofis", officeState.path());
    // Pairing again with a computer that is already stored must make it the current one. Ev was
    // added later than Ofis, so a choice by the order of first trust would send to Ev.
    pairWith(office->link, "Ofis");

    controller.sendNew();
    ASSERT_TRUE(pumpUntil([&] { return controller.idle(); }));
    EXPECT_EQ(controller.state().phase, TransferPhase::COMPLETE);
    // This is the second office instance. Its list of received assets began empty, so the count of
    // 1 covers this send alone.
    EXPECT_EQ(office->received().size(), 1u);
    EXPECT_TRUE(home.received().empty());

    // Started again, the screen names the computer that sends will use, and they go there.
    controller.finish();
    // The first controller is brought back to rest before a second one opens the same stored
    // state.
    ASSERT_TRUE(pumpUntil([&] { return controller.idle(); }));
    SendController restarted(services());
    restarted.start();
    ASSERT_TRUE(pumpUntil([&] { return restarted.idle(); }));
    ASSERT_TRUE(restarted.state().peerName);
    // The test does not say which of the two names a restart shows; it demands that the sends go
    // to the computer that is shown. If that is Ofis, its count rises from 1 to 2 and Ev's stays
    // at 0. The photo travels again because the scripted computer calls every offered asset new.
    const auto shown = *restarted.state().peerName;
    const auto homeBefore = home.received().size();
    const auto officeBefore = office->received().size();
    restarted.sendNew();
    ASSERT_TRUE(pumpUntil([&] { return restarted.idle(); }));
    EXPECT_EQ(restarted.state().phase, TransferPhase::COMPLETE);
    EXPECT_EQ(home.received().size() - homeBefore, shown == "Ev" ? 1u : 0u) << shown;
    EXPECT_EQ(office->received().size() - officeBefore, shown == "Ofis" ? 1u : 0u) << shown;
}

TEST_F(SendControllerTest, TheLibraryHoldsPicturesAndTheVideosTheAppSaved) {
    addPhoto("a.jpg", 10);
    // Saved as the app's own gallery saves a received video.
    std::ofstream(home.root() / "klip.mp4", std::ios::binary) << "vvvv";
    // A false result is the good case here: addAsset returns something that tests true when the
    // video could not be saved.
    ASSERT_FALSE(platform::FolderGallery().addAsset((home.root() / "klip.mp4").string(),
                                                    platform::PhotoResourceType::VIDEO));
    auto made = services();
    // The fixture's library reads the photo folder alone, so the desktop's own library is put
    // back. That is the one that has to find both a.jpg in the photo folder and klip.mp4 in the
    // app's gallery.
    made.photoLibrary = desktopSendControllerServices().photoLibrary;
    SendController controller(std::move(made));
    controller.start();
    EXPECT_EQ(markersUntil([&] { return controller.idle(); }),
              std::vector<std::string>{"TANDREL_LIBRARY photos=1 videos=1 limited=false"});
}

TEST_F(SendControllerTest, AScannedPairingLinkWaitsForConfirmationThenPairs) {
    ScriptedComputer computer("Ofis");
    SendController controller(services());

    ::testing::internal::CaptureStdout();
    controller.scanQr();
    // Waiting for idle alone could succeed before the scanner has been presented, and the next
    // step uses the shown scanner.
    ASSERT_TRUE(pumpUntil([&] { return scannerHost->shown != nullptr && controller.idle(); }));
    // A connect link is a connection text, so the scanner takes it; the pairing check refuses it.
    scannerHost->shown->accept("tandrel://connect?v=2&h=10.0.0.2&p=4000&n=Tablet");
    // The error belongs to the condition because the controller may still count as idle right
    // after accept, before the scanned text has been handled.
    ASSERT_TRUE(pumpUntil([&] { return controller.idle() && controller.state().error; }));
    EXPECT_EQ(controller.state().error, "Bu QR kodu geçerli bir Tandrel eşleme bağlantısı değil.");
    EXPECT_FALSE(controller.state().pairingCandidate);

    controller.scanQr();
    ASSERT_TRUE(pumpUntil([&] { return controller.idle(); }));
    scannerHost->shown->accept(computer.link);
    ASSERT_TRUE(pumpUntil([&] { return controller.idle() && controller.state().pairingCandidate; }));
    // Name and host come out of the link itself. They are what the user confirms, before the
    // computer has been contacted.
    EXPECT_EQ(controller.state().pairingCandidate, (ui::PairingCandidate{"Ofis", "127.0.0.1"}));
    EXPECT_FALSE(controller.state().error);
    EXPECT_FALSE(computer.store->latestPeer()) << "a scan connects to nothing";

    controller.confirmQrPairing();
    ASSERT_TRUE(pumpUntil([&] { return controller.idle(); }));
    // One capture spans both scans and the confirmation, so the list fixes their order: the
    // refused link gives decoded then invalid, the good link stops at decoded, and the paired
    // marker comes after the confirmation.
    const auto lines = splitLines(::testing::internal::GetCapturedStdout());
    EXPECT_EQ(lines, (std::vector<std::string>{"TANDREL_QR_CAMERA_UNAVAILABLE", "TANDREL_QR_DECODED",
                                               "TANDREL_QR_INVALID", "TANDREL_QR_CAMERA_UNAVAILABLE",
                                               "TANDREL_QR_DECODED", "TANDREL_LIBRARY photos=0 videos=0 limited=false",
                                               "TANDREL_PAIRED name=Ofis"}));
    EXPECT_EQ(controller.state().peerName, "Ofis");
    EXPECT_FALSE(controller.state().pairingCandidate);
    EXPECT_TRUE(computer.store->latestPeer());
}

// A link is read as connect reads it: the white space around it (a blank, a file separator, a
// line feed) is no reason to drop it.
TEST_F(SendControllerTest, AnOpenedPairingLinkWithWhiteSpaceAroundItPairs) {
    struct Row {
        const char* name;
        std::string before;
        std::string after;
    };
    // The bytes c2 a0 are the UTF-8 form of the no-break space. Trimming therefore has to know the
    // two-byte sequence and not just single ASCII characters.
    const Row rows[] = {
        {"leading blank", " ", ""},
        {"file separator and line feed", "\x1c", "\n"},
        {"no-break space on both sides", "\xc2\xa0", "\xc2\xa0"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row needs a computer of its own, because a pairing key is accepted once.
        ScriptedComputer computer("Ofis");
        SendController controller(services());
        controller.handleUrl(row.before + computer.link + row.after);
        EXPECT_EQ(markersUntil([&] { return controller.idle(); }),
                  std::vector<std::string>{"TANDREL_PAIRED name=Ofis"});
        EXPECT_EQ(controller.state().peerName, "Ofis");
        // The name shown is weak evidence from the second row on, since the home already knows an
        // Ofis from the row before. The store of this new computer began empty, so a peer in it
        // proves that this link was used.
        EXPECT_TRUE(computer.store->latestPeer());
    }
}

TEST_F(SendControllerTest, RefusedPairingsAndSendsReportTheirStage) {
    ScriptedComputer computer;
    SendController controller(services());

    // Not a pairing link, or another letter case: nothing at all.
    controller.handleUrl("tandrel://connect?v=2&h=10.0.0.2&p=4000&n=Tablet");
    controller.handleUrl("TANDREL://pair?v=1");
    EXPECT_TRUE(markersUntil([&] { return controller.idle(); }).empty());

    // A malformed pairing link is no link to pair with: no network was tried, so none is blamed.
    controller.handleUrl("tandrel://pair?v=1&h=127.0.0.1&p=4000&s=short&n=x");
    // The link has the right scheme and all its parameters, so it is taken as a pairing link and
    // refused for its key, the value of s. The links above it failed earlier and left no marker.
    EXPECT_EQ(markersUntil([&] { return controller.idle(); }),
              std::vector<std::string>{"TANDREL_ERROR stage=pair detail=BadPsk"});
    EXPECT_EQ(controller.state().error, "Bu bağlantı geçerli bir Tandrel eşleme bağlantısı değil.");
    EXPECT_FALSE(controller.state().pairing);

    // No computer stored: an automatic start is refused with no_peer.
    environment["TANDREL_AUTOSEND"] = "1";
    // The variable was set after the controller had been built. It still counts, because the
    // lookup given to the controller reads the map at each call.
    controller.pair(computer.link);
    const auto lines = markersUntil([&] { return controller.idle(); });
    // Guards the two accesses below, to the first line and to the last. Lines in between are not
    // checked.
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0], "TANDREL_PAIRED name=Masaüstü");
    // The automatic start follows the pairing and finds nothing to send.
    EXPECT_EQ(lines.back(), "TANDREL_SEND_DONE sent=0 skipped=0 failed=0");

    // A used pairing key: the computer ends the connection instead of answering.
    controller.pair(computer.link);
    // The automatic start is still switched on, so this single line also shows that a refused
    // pairing is not followed by a send.
    EXPECT_EQ(markersUntil([&] { return controller.idle(); }),
              std::vector<std::string>{"TANDREL_ERROR stage=pair detail=HandshakeRejected"});
    EXPECT_EQ(controller.state().error,
              "QR kodu geçersiz, kullanılmış veya süresi dolmuş. Bilgisayarında QR kodunu yenileyip tekrar tara.");
}

// What the pairing dialog is given: a text that is no pairing link says so, as its QR picture
// does, and blames neither the network nor the computer; a computer that cannot be reached does.
TEST_F(SendControllerTest, ATypedTextThatIsNoPairingLinkSaysSo) {
    const std::string notALink = "Bu bağlantı geçerli bir Tandrel eşleme bağlantısı değil.";
    const std::string unreachable = "Eşleme tamamlanamadı. Aynı Wi-Fi ağına bağlı olduğunu ve bilgisayarındaki "
                                    "alıcının açık olduğunu kontrol et.";
    // A port on loopback that nothing listens on.
    const std::int32_t closed = session::TcpListener::bind("127.0.0.1", 0)->boundPort();
    // A null detail means that the exact word after detail= is not checked. The text is held by
    // reference, so the two strings above must live as long as the rows.
    struct Row {
        const char* name;
        std::string typed;
        const char* detail;
        const std::string& text;
    };
    // In the last row the key is well formed: 43 characters of 6 bits make 258 bits, enough for 32
    // whole bytes. The link therefore passes the parser and the attempt fails at the connection,
    // which is the case that may blame the network.
    const Row rows[] = {
        {"a connect link", "tandrel://connect?v=2&h=10.0.0.2&p=4000&n=Tablet", "BadUri", notALink},
        {"plain words", "merhaba", "BadUri", notALink},
        {"a pairing link without its key", "tandrel://pair?v=1&h=127.0.0.1&p=4000&n=x", "MissingParam", notALink},
        {"a computer that is not there",
         "tandrel://pair?v=1&h=127.0.0.1&p=" + std::to_string(closed) + "&s=" + std::string(43, 'A') + "&n=x", nullptr,
         unreachable},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // A new controller for each row starts without the previous row's error. No row pairs
        // successfully, so nothing is stored in the shared home and peerName stays empty to the
        // end.
        SendController controller(services());
        controller.pair(row.typed);
        const auto lines = markersUntil([&] { return controller.idle(); });
        ASSERT_EQ(lines.size(), 1u);
        if (row.detail != nullptr) {
            EXPECT_EQ(lines.front(), std::string("TANDREL_ERROR stage=pair detail=") + row.detail);
        } else {
            EXPECT_TRUE(lines.front().starts_with("TANDREL_ERROR stage=pair detail=")) << lines.front();
        }
        EXPECT_EQ(controller.state().error, row.text);
        EXPECT_FALSE(controller.state().pairing);
        EXPECT_FALSE(controller.state().peerName);
    }
}

TEST_F(SendControllerTest, ASendWithoutAComputerOrWithoutAStateDirectoryEndsWithItsText) {
    {
        SendController controller(services());
        environment["TANDREL_AUTOSEND"] = "1";
        controller.start();
        // The second start comes before the loop has run. One library marker, not two, shows that
        // it adds no second round of work.
        controller.start();
        // Without a stored computer start-up sends nothing; an automatic start from elsewhere
        // still finds no computer.
        EXPECT_EQ(markersUntil([&] { return controller.idle(); }),
                  std::vector<std::string>{"TANDREL_LIBRARY photos=0 videos=0 limited=false"});
    }
    auto broken = services();
    std::ofstream(home.root() / "not-a-directory") << "x";
    // The parent of this path is a regular file, so the state directory cannot be created and
    // opening the stored state fails. The automatic start set in the block above is still in
    // force, which is why the failure is reported for the send stage.
    broken.stateDirectory = (home.root() / "not-a-directory" / "Tandrel").string();
    SendController controller(std::move(broken));
    controller.start();
    const auto lines = markersUntil([&] { return controller.idle(); });
    // Searched for and not compared as the whole list, because other markers may be printed around
    // it.
    EXPECT_TRUE(has(lines, "TANDREL_ERROR stage=send detail=IOException"));
    EXPECT_EQ(controller.state().phase, TransferPhase::PAUSED);
    EXPECT_EQ(controller.state().error, "İşlem tamamlanamadı. Bağlantıyı kontrol edip yeniden dene.");
}

TEST_F(SendControllerTest, AnUnreachableComputerPausesTheSendAndAPauseBeforeTheSessionPausesQuietly) {
    addPhoto("a.jpg", 10);
    std::int32_t port = 0;
    {
        // Controller and computer live in this block alone. On leaving it the controller goes
        // first, then the computer closes its listener, while the pairing stays stored in the home
        // for the next controller.
        ScriptedComputer computer;
        // Kept for the failure message further down; the controller finds the address in its own
        // store.
        port = computer.port;
        SendController controller(services());
        controller.pair(computer.link);
        ASSERT_TRUE(pumpUntil([&] { return controller.idle(); }));
    }
    // The computer is gone: its port refuses.
    SendController controller(services());
    controller.start();
    ASSERT_TRUE(pumpUntil([&] { return controller.idle(); }));
    // Being able to start depends on the stored pairing and the library, not on whether the
    // computer answers. The send below could not be tried otherwise.
    ASSERT_TRUE(controller.state().canStart()) << port;
    controller.sendNew();
    auto lines = markersUntil([&] { return controller.idle(); });
    // Exactly one line: a send that does not reach the computer prints no progress before its
    // error.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines[0].starts_with("TANDREL_ERROR stage=send detail=")) << lines[0];
    EXPECT_EQ(controller.state().phase, TransferPhase::PAUSED);
    EXPECT_EQ(controller.state().bytesPerSecond, 0);

    // Resumed from PAUSED and paused at once, before any session exists.
    controller.sendNew();
    // Both calls are made before the loop is pumped again, so the pause arrives while the send is
    // still being set up.
    controller.pause();
    lines = markersUntil([&] { return controller.idle(); });
    EXPECT_EQ(lines, std::vector<std::string>{"TANDREL_SEND_PAUSED"});
    EXPECT_EQ(controller.state().phase, TransferPhase::PAUSED);
    // The text of the failed attempt has to be gone, since a pause that was asked for is not an
    // error.
    EXPECT_FALSE(controller.state().error);
}

TEST_F(SendControllerTest, APauseDuringTheStreamEndsInPausedAndAResumeSendsAgain) {
    addPhoto("a.jpg", 100);
    ScriptedComputer computer;
    SendController controller(services());
    controller.pair(computer.link);
    controller.start();
    ASSERT_TRUE(pumpUntil([&] { return controller.idle(); }));

    // Set before the send so that the session stalls as soon as it opens. Otherwise this one small
    // photo could be through before the pause is called.
    computer.holdSessions = true;
    controller.sendNew();
    ::testing::internal::CaptureStdout();
    ASSERT_TRUE(pumpUntil([&] { return computer.sessions.load() == 1; }));
    // The session is open and the computer is not reading, so the pause has to end a send that is
    // waiting for a reply, not one that is still connecting.
    controller.pause();
    ASSERT_TRUE(pumpUntil([&] { return controller.idle(); }));
    EXPECT_EQ(controller.state().phase, TransferPhase::PAUSED);
    const auto lines = splitLines(::testing::internal::GetCapturedStdout());
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "TANDREL_SEND_PAUSED");
    EXPECT_FALSE(has(lines, "TANDREL_SEND_DONE sent=1 skipped=0 failed=0"));

    // Released before the resume, or the new session would be held as well. The photo was not
    // completed the first time, so the second attempt counts it as sent=1.
    computer.holdSessions = false;
    controller.sendNew();
    EXPECT_EQ(markersUntil([&] { return controller.idle(); }).back(), "TANDREL_SEND_DONE sent=1 skipped=0 failed=0");
}

TEST_F(SendControllerTest, SelectionAndLibraryActionsFollowTheirGuards) {
    addPhoto("a.jpg", 10);
    SendController controller(services());
    controller.selectPhotos(false);
    controller.selectVideos(false);
    ASSERT_TRUE(pumpUntil([&] { return controller.idle(); }));
    EXPECT_FALSE(controller.state().includePhotos);
    EXPECT_FALSE(controller.state().includeVideos);

    controller.refreshLibrary();
    ASSERT_TRUE(pumpUntil([&] { return controller.idle(); }));
    // The count describes the library and not the selection: it is 1 although photos were
    // deselected above.
    EXPECT_EQ(controller.state().photos, 1);

    // The services read this flag when the settings page is opened, so changing it after the
    // controller was built is enough to make the opening fail.
    settingsOpen = false;
    controller.openSettings();
    EXPECT_EQ(markersUntil([&] { return controller.idle(); }),
              std::vector<std::string>{"TANDREL_ERROR stage=settings detail=open_failed"});
    EXPECT_EQ(controller.state().error, "Ayarlar açılamadı.");
}

TEST_F(SendControllerTest, ADeniedLibraryIsNotAskedOnRefreshAndGivesTheAccessTextWhenAsked) {
    auto denied = services();
    // No such folder: the library refuses access.
    denied.photoLibrary = std::make_shared<platform::FolderPhotoLibrary>(home.root() / "missing");
    SendController controller(std::move(denied));
    controller.refreshLibrary();
    // A refresh without access is silent, with neither a library marker nor an error. It must
    // still record the denial and end the loading state, or the screen would go on waiting.
    EXPECT_TRUE(markersUntil([&] { return controller.idle(); }).empty());
    EXPECT_EQ(controller.state().photos, 0);
    EXPECT_EQ(controller.state().photoAccess, ui::PhotoAccess::DENIED);
    EXPECT_FALSE(controller.state().galleryLoading);

    controller.requestAccess();
    EXPECT_EQ(markersUntil([&] { return controller.idle(); }),
              std::vector<std::string>{"TANDREL_ERROR stage=library detail=PhotoAccessDenied"});
    EXPECT_EQ(controller.state().error, "Fotoğraf ve videolarına erişim izni gerekli.");
    // A library error leaves the phase where it was, unlike a failed send, which goes to PAUSED.
    EXPECT_EQ(controller.state().phase, TransferPhase::SELECTION);
}

TEST_F(SendControllerTest, DiscoveryBrowsesWithTheDevicesOwnHint) {
    SendController controller(services());
    controller.startDiscovery();
    // A second start while the first is in force must not open another browse session, so the
    // counter stays at 1.
    controller.startDiscovery();
    ASSERT_TRUE(pumpUntil([&] { return controller.idle(); }));
    EXPECT_EQ(browseSessions.load(), 1);
    // The test sends no event through the fake session, so discovery does not get past STARTING
    // until it is stopped.
    EXPECT_EQ(controller.discovery().state().value().status(), device::DiscoveryStatus::STARTING);
    controller.stopDiscovery();
    ASSERT_TRUE(pumpUntil([&] { return controller.idle(); }));
    EXPECT_EQ(controller.discovery().state().value().status(), device::DiscoveryStatus::STOPPED);
}

} // namespace
} // namespace tandrel::ios::testing
