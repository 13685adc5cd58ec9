// Two users, each with the app in a network of their own joined by one link and with their own
// DNS-SD daemon: they find each other, pair by comparing the short code, and send a folder with
// a 50 MiB file; a second send survives the receiver being killed and started again; another goes
// on by itself after the link between them was down for 30 s; after the receiver forgets the
// sender, the next send compares codes again; a typed address where nothing listens fails with
// its own text; the receiving user's cancel ends both jobs cancelled; a receive folder that cannot
// be written, and a file changed during a cut, end both jobs with what happened. The apps are driven only as
// users drive them: the window's controls, and share drafts for the content.
#include "DrivenApp.h"
#include "support/NetnsAvahiTest.h"

#include "TandrelShare/ShareBuildSettings.h"
#include "TandrelShare/ShareContainer.h"
#include "TandrelShare/ShareDraftSession.h"
#include "TandrelShare/ShareDraftStore.h"
#include "support/ReadOnlyFolder.h"
#include "support/TempDir.h"
#include "support/TemporaryHome.h"

#include <QUrl>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace tandrel::testing {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kMiB = 1'048'576;
constexpr std::size_t kChunk = 8 * kMiB;
constexpr int kStepMs = 60'000;
// The link is slowed to this rate so that a 50 MiB file takes seconds, long enough to kill the
// receiver part way.
constexpr const char* kLinkRate = "80mbit";

void writeRandom(const fs::path& path, std::size_t size, std::uint64_t seed) {
    fs::create_directories(path.parent_path());
    std::mt19937_64 random(seed);
    std::vector<std::uint64_t> block(kMiB / sizeof(std::uint64_t));
    std::ofstream out(path, std::ios::binary);
    for (std::size_t written = 0; written < size; written += kMiB) {
        std::generate(block.begin(), block.end(), std::ref(random));
        out.write(reinterpret_cast<const char*>(block.data()),
                  static_cast<std::streamsize>(std::min(kMiB, size - written)));
    }
}

std::string contents(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Every regular file below `root` by its path relative to it.
std::map<std::string, std::string> tree(const fs::path& root) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (entry.is_regular_file()) {
            files[fs::relative(entry.path(), root).string()] = contents(entry.path());
        }
    }
    return files;
}

class EndToEndTest : public NetnsAvahiTest {
protected:
    void SetUp() override {
        NetnsAvahiTest::SetUp();
        if (IsSkipped()) {
            return;
        }
        for (const auto& side : {sender_, receiver_}) {
            fs::create_directories(side);
            fs::permissions(homes_.path(), fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
        }
        auto shaping = pair_->spawn(0, [](LineChannel&) {
            return netns::run({"tc", "qdisc", "add", "dev", "veth-a", "root", "tbf", "rate", kLinkRate, "burst",
                               "256kb", "latency", "1s"});
        });
        ASSERT_EQ(shaping->finish(10'000), 0) << "cannot slow the link";
    }

    // The sender's share extension keeps `folder` as a draft, as sharing it from a file manager does.
    void shareFolder(const fs::path& folder) {
        TemporaryHome env;
        for (const auto& [name, value] : userEnvironment(sender_)) {
            env.set(name, value);
        }
        const auto container = share::appGroupContainer(share::bundleAppGroup());
        ASSERT_TRUE(container.has_value());
        const share::ShareDraftStore store(*container);
        const auto session = store.begin();
        session->appendFile(QUrl::fromLocalFile(QString::fromStdString(folder.string())));
        session->commit();
    }

    fs::path receiveRoot() const { return receiver_ / "Belgeler" / "Alınanlar"; }

    // The folder published for the sent folder `name`, once there is one.
    std::optional<fs::path> received(const std::string& name) const {
        if (!fs::exists(receiveRoot())) {
            return std::nullopt;
        }
        for (const auto& entry : fs::directory_iterator(receiveRoot())) {
            if (entry.path().filename().string().starts_with("Tandrel-") && fs::exists(entry.path() / name)) {
                return entry.path() / name;
            }
        }
        return std::nullopt;
    }

    // Bytes written into the receiver's partial files.
    std::uintmax_t partialBytes() const {
        std::uintmax_t total = 0;
        const fs::path hidden = receiveRoot() / ".tandrel-transfer";
        std::error_code error;
        for (auto it = fs::recursive_directory_iterator(hidden, error);
             !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
            if (it->is_regular_file() && it->path().extension() == ".part") {
                total += it->file_size();
            }
        }
        return total;
    }

    static bool completed(DrivenApp& app) {
        return eventually([&] { return app.property("jobStatus", "text") == "Tamamlandı"; }, kStepMs);
    }

    // The sender picks the one nearby device, which starts the send of the shared draft.
    static void sendToTheOtherDevice(DrivenApp& sender) {
        std::vector<std::string> devices;
        ASSERT_TRUE(eventually([&] { return !(devices = sender.names("device:")).empty(); }, kStepMs))
            << "the sender never saw the receiver";
        ASSERT_TRUE(sender.clickWhenShown(devices.front(), kStepMs));
    }

    // The sender starts a send to the other device; both users compare the short code and confirm
    // it, and the receiving user accepts the transfer.
    static void pairAndAccept(DrivenApp& sender, DrivenApp& receiver) {
        sendToTheOtherDevice(sender);
        ASSERT_TRUE(
            eventually([&] { return sender.shows("identityCode") && receiver.shows("identityCode"); }, kStepMs));
        const std::string code = sender.property("identityCode", "text");
        EXPECT_EQ(code.size(), 19U) << code;
        EXPECT_EQ(receiver.property("identityCode", "text"), code);
        ASSERT_TRUE(sender.clickWhenShown("confirmButton", kStepMs));
        ASSERT_TRUE(receiver.clickWhenShown("confirmButton", kStepMs))
            << receiver.ask("texts").value_or("") << "\n"
            << sender.ask("texts").value_or("") << receiver.log();
        ASSERT_TRUE(eventually([&] { return receiver.shows("consentSummary"); }, kStepMs))
            << receiver.log() << sender.ask("texts").value_or("");
        ASSERT_TRUE(receiver.clickWhenShown("confirmButton", kStepMs));
    }

    // The sender shares a folder `name` of one 50 MiB file; both apps start, the users pair and
    // the receiving one accepts the send.
    void startLargeSend(const std::string& name, std::uint64_t seed, std::unique_ptr<DrivenApp>& sender,
                        std::unique_ptr<DrivenApp>& receiver) {
        const fs::path folder = sender_ / "Belgeler" / name;
        writeRandom(folder / "büyük.bin", 50 * kMiB, seed);
        shareFolder(folder);
        sender = std::make_unique<DrivenApp>(*pair_, 0, sender_, "ayse");
        receiver = std::make_unique<DrivenApp>(*pair_, 1, receiver_, "mehmet");
        ASSERT_TRUE(sender->logged("TANDREL_GENERAL_READY", kStepMs)) << sender->log();
        ASSERT_TRUE(receiver->logged("TANDREL_GENERAL_READY", kStepMs)) << receiver->log();
        ASSERT_NO_FATAL_FAILURE(pairAndAccept(*sender, *receiver));
    }

    // A send of one large file that the sending user (`bySender`) or the receiving one cancels
    // mid-file: both jobs end cancelled, and nothing of the file is kept.
    void cancelMidFile(bool bySender) {
        std::unique_ptr<DrivenApp> sender;
        std::unique_ptr<DrivenApp> receiver;
        ASSERT_NO_FATAL_FAILURE(startLargeSend("Vazgeçilen", 4, sender, receiver));

        // One of the users presses İptal while the file is still arriving.
        ASSERT_TRUE(eventually([&] { return partialBytes() >= 2 * kChunk; }, kStepMs));
        ASSERT_TRUE((bySender ? sender : receiver)->clickWhenShown("jobCancel", kStepMs));

        const auto cancelled = [](DrivenApp& app) {
            return eventually([&] { return app.property("jobStatus", "text") == "İptal edildi"; }, kStepMs);
        };
        ASSERT_TRUE(cancelled(*receiver)) << receiver->log();
        ASSERT_TRUE(cancelled(*sender)) << sender->log();
        // The sender does not come back: no request reaches the receiver and both cards stay cancelled.
        EXPECT_FALSE(eventually([&] { return receiver->shows("consentSummary"); }, 5'000));
        EXPECT_EQ(sender->property("jobStatus", "text"), "İptal edildi");
        EXPECT_EQ(receiver->property("jobStatus", "text"), "İptal edildi");
        // The folders made for the transfer stay; no file of it is kept.
        const auto abandoned = received("Vazgeçilen");
        EXPECT_TRUE(!abandoned || tree(*abandoned).empty());
        EXPECT_EQ(partialBytes(), 0U);

        EXPECT_EQ(sender->quit(20'000), 0);
        EXPECT_EQ(receiver->quit(20'000), 0);
    }

    // Runs these commands in one side's network, one after another: 0 when all of them succeeded.
    int onSide(int side, const std::vector<std::vector<std::string>>& commands) {
        auto running = pair_->spawn(side, [commands](LineChannel&) {
            for (const auto& command : commands) {
                if (netns::run(command) != 0) {
                    return 1;
                }
            }
            return 0;
        });
        return running->finish(10'000);
    }

    TempDir homes_{"tandrel-e2e"};
    fs::path sender_ = homes_.path() / "ayse";
    fs::path receiver_ = homes_.path() / "mehmet";
};

TEST_F(EndToEndTest, TwoUsersPairSendAFolderAndResumeAfterTheReceiverIsKilled) {
    const fs::path first = sender_ / "Belgeler" / "Paket";
    writeRandom(first / "büyük.bin", 50 * kMiB, 1);
    writeRandom(first / "alt" / "küçük.bin", 3 * kMiB + 17, 2);
    std::ofstream(first / "not.txt") << "merhaba";
    shareFolder(first);

    auto sender = std::make_unique<DrivenApp>(*pair_, 0, sender_, "ayse");
    auto receiver = std::make_unique<DrivenApp>(*pair_, 1, receiver_, "mehmet");
    ASSERT_TRUE(sender->logged("TANDREL_GENERAL_READY", kStepMs)) << sender->log();
    ASSERT_TRUE(receiver->logged("TANDREL_GENERAL_READY", kStepMs)) << receiver->log();

    ASSERT_NO_FATAL_FAILURE(pairAndAccept(*sender, *receiver));

    ASSERT_TRUE(completed(*sender)) << sender->log();
    ASSERT_TRUE(completed(*receiver)) << receiver->log();
    const auto firstReceived = received("Paket");
    ASSERT_TRUE(firstReceived.has_value());
    EXPECT_EQ(tree(*firstReceived), tree(first));

    // A second folder; the sender's app is opened again to offer the new draft.
    const fs::path second = sender_ / "Belgeler" / "İkinci";
    writeRandom(second / "büyük.bin", 50 * kMiB, 3);
    shareFolder(second);
    EXPECT_EQ(sender->quit(20'000), 0);
    sender = std::make_unique<DrivenApp>(*pair_, 0, sender_, "ayse");
    ASSERT_TRUE(sender->logged("TANDREL_GENERAL_READY", kStepMs)) << sender->log();
    sendToTheOtherDevice(*sender);
    ASSERT_TRUE(eventually([&] { return receiver->shows("consentSummary"); }, kStepMs)) << receiver->log();
    ASSERT_TRUE(receiver->clickWhenShown("confirmButton", kStepMs));

    // Killed once at least two chunks are stored, well before the end.
    ASSERT_TRUE(eventually([&] { return partialBytes() >= 2 * kChunk + kMiB; }, kStepMs));
    receiver->kill();
    const std::uintmax_t kept = partialBytes();
    ASSERT_LT(kept, 50 * kMiB) << "the transfer ended before the receiver was killed";
    receiver.reset();

    receiver = std::make_unique<DrivenApp>(*pair_, 1, receiver_, "mehmet");
    ASSERT_TRUE(receiver->logged("TANDREL_GENERAL_READY", kStepMs)) << receiver->log();
    // What was stored is still there; the user resumes the interrupted receive.
    EXPECT_GE(partialBytes(), 2 * kChunk);
    ASSERT_TRUE(eventually([&] { return receiver->property("jobPrimary", "text") == "Devam et"; }, kStepMs))
        << receiver->log();
    ASSERT_TRUE(receiver->clickWhenShown("jobPrimary", kStepMs));

    ASSERT_TRUE(completed(*receiver)) << receiver->log();
    ASSERT_TRUE(completed(*sender)) << sender->log();
    const auto secondReceived = received("İkinci");
    ASSERT_TRUE(secondReceived.has_value());
    EXPECT_EQ(tree(*secondReceived), tree(second));

    EXPECT_EQ(sender->quit(20'000), 0);
    EXPECT_EQ(receiver->quit(20'000), 0);
}

TEST_F(EndToEndTest, TheReceivingUserCancelsMidFileAndBothEndCancelled) {
    cancelMidFile(false);
}

// The sender's notice waits behind the chunk it is writing, which a receiver busy with its disk
// takes slowly: it still arrives, and the receiver does not see a lost connection.
TEST_F(EndToEndTest, TheSendingUserCancelsMidFileAndBothEndCancelled) {
    cancelMidFile(true);
}

// The link between the two networks goes down for 30 s in the middle of a file, and the
// connections over it die with it. Neither user touches their app again: both jobs wait paused,
// still showing the bytes reached, and go on by themselves once the link is back.
TEST_F(EndToEndTest, AThirtySecondLinkCutResumesByItself) {
    std::unique_ptr<DrivenApp> sender;
    std::unique_ptr<DrivenApp> receiver;
    ASSERT_NO_FATAL_FAILURE(startLargeSend("Kesinti", 5, sender, receiver));
    // Cut once chunks are stored and both cards count them.
    const auto counting = [](DrivenApp& app) {
        const std::string amount = app.property("jobAmount", "text");
        return !amount.empty() && !amount.starts_with("0 B");
    };
    ASSERT_TRUE(eventually([&] { return partialBytes() >= 2 * kChunk + kMiB; }, kStepMs));
    ASSERT_TRUE(eventually([&] { return counting(*sender) && counting(*receiver); }, kStepMs));

    // Down, and every connection across it ended on both sides, as a long outage ends them.
    ASSERT_EQ(onSide(0, {{"ip", "link", "set", "veth-a", "down"}, {"ss", "-K", "-t", "state", "established"}}), 0);
    ASSERT_EQ(onSide(1, {{"ss", "-K", "-t", "state", "established"}}), 0);
    const auto cutAt = std::chrono::steady_clock::now();
    const std::string cutOff = "Bağlantı kesildi · devam edebilirsin";
    EXPECT_TRUE(eventually([&] { return sender->property("jobStatus", "text") == cutOff; }, 20'000)) << sender->log();
    EXPECT_TRUE(eventually([&] { return receiver->property("jobStatus", "text") == cutOff; }, 20'000))
        << receiver->log();
    // Paused, each card still shows what was reached.
    EXPECT_TRUE(counting(*sender)) << sender->property("jobAmount", "text");
    EXPECT_TRUE(counting(*receiver)) << receiver->property("jobAmount", "text");
    std::this_thread::sleep_until(cutAt + std::chrono::seconds(30));
    // Nothing went on while the link was down: the big file is not published yet.
    const auto during = received("Kesinti");
    EXPECT_FALSE(during.has_value() && fs::exists(*during / "büyük.bin"));
    ASSERT_EQ(onSide(0, {{"ip", "link", "set", "veth-a", "up"}}), 0);

    ASSERT_TRUE(completed(*sender)) << sender->log();
    ASSERT_TRUE(completed(*receiver)) << receiver->log();
    const auto arrived = received("Kesinti");
    ASSERT_TRUE(arrived.has_value());
    EXPECT_EQ(tree(*arrived), tree(sender_ / "Belgeler" / "Kesinti"));
    EXPECT_EQ(sender->quit(20'000), 0);
    EXPECT_EQ(receiver->quit(20'000), 0);
}

// Opens a tab by its index: in the side bar of a wide window, else in the bottom bar.
bool openTab(DrivenApp& app, int index) {
    const std::string tab = std::to_string(index);
    return eventually([&] { return app.click("sideTab" + tab) || app.click("bottomTab" + tab); }, kStepMs);
}

bool showsText(DrivenApp& app, const std::string& text) {
    return app.ask("texts").value_or("").find(text) != std::string::npos;
}

TEST_F(EndToEndTest, AfterTheReceiverForgetsTheSenderTheNextSendComparesCodesAgain) {
    const fs::path first = sender_ / "Belgeler" / "Bir";
    writeRandom(first / "a.bin", 2 * kMiB, 4);
    shareFolder(first);
    auto sender = std::make_unique<DrivenApp>(*pair_, 0, sender_, "ayse");
    auto receiver = std::make_unique<DrivenApp>(*pair_, 1, receiver_, "mehmet");
    ASSERT_TRUE(sender->logged("TANDREL_GENERAL_READY", kStepMs)) << sender->log();
    ASSERT_TRUE(receiver->logged("TANDREL_GENERAL_READY", kStepMs)) << receiver->log();
    ASSERT_NO_FATAL_FAILURE(pairAndAccept(*sender, *receiver));
    ASSERT_TRUE(completed(*sender)) << sender->log();
    ASSERT_TRUE(completed(*receiver)) << receiver->log();

    // The receiving user forgets the sender in the settings; the sender is not told.
    ASSERT_TRUE(openTab(*receiver, 2));
    std::vector<std::string> forget;
    ASSERT_TRUE(eventually([&] { return !(forget = receiver->names("forget:")).empty(); }, kStepMs));
    ASSERT_TRUE(receiver->clickWhenShown(forget.front(), kStepMs));
    ASSERT_TRUE(eventually([&] { return receiver->shows("noPeers"); }, kStepMs));
    ASSERT_TRUE(openTab(*receiver, 0));

    // The next send: both users compare a code again, then it arrives.
    const fs::path second = sender_ / "Belgeler" / "İki";
    writeRandom(second / "b.bin", 3 * kMiB, 5);
    shareFolder(second);
    EXPECT_EQ(sender->quit(20'000), 0);
    sender = std::make_unique<DrivenApp>(*pair_, 0, sender_, "ayse");
    ASSERT_TRUE(sender->logged("TANDREL_GENERAL_READY", kStepMs)) << sender->log();
    ASSERT_NO_FATAL_FAILURE(pairAndAccept(*sender, *receiver));
    ASSERT_TRUE(eventually([&] { return received("İki").has_value(); }, kStepMs)) << receiver->log();
    ASSERT_TRUE(eventually([&] { return tree(*received("İki")) == tree(second); }, kStepMs));
    EXPECT_FALSE(showsText(*sender, "Cihaz kimliği doğrulanamadı"));

    EXPECT_EQ(sender->quit(20'000), 0);
    EXPECT_EQ(receiver->quit(20'000), 0);
}

// The receiving user's receive folder cannot be written. The receive fails for its storage and
// the sender is told: both cards end failed with the storage's text, the sender's not as a
// refusal, and neither app shows the banner of a lost connection.
TEST_F(EndToEndTest, AnUnwritableReceiveFolderFailsBothSendsWithTheStorageText) {
    const fs::path folder = sender_ / "Belgeler" / "Kayıtsız";
    writeRandom(folder / "a.bin", 2 * kMiB, 8);
    shareFolder(folder);
    const ReadOnlyFolder readOnly(receiveRoot());
    if (!readOnly.held()) {
        GTEST_SKIP() << "this file system lets the receive folder be written";
    }
    auto sender = std::make_unique<DrivenApp>(*pair_, 0, sender_, "ayse");
    auto receiver = std::make_unique<DrivenApp>(*pair_, 1, receiver_, "mehmet");
    ASSERT_TRUE(sender->logged("TANDREL_GENERAL_READY", kStepMs)) << sender->log();
    ASSERT_TRUE(receiver->logged("TANDREL_GENERAL_READY", kStepMs)) << receiver->log();
    ASSERT_NO_FATAL_FAILURE(pairAndAccept(*sender, *receiver));

    const std::string failed = "Aktarım tamamlanamadı";
    ASSERT_TRUE(eventually([&] { return receiver->property("jobStatus", "text") == failed; }, kStepMs))
        << receiver->ask("texts").value_or("") << receiver->log();
    ASSERT_TRUE(eventually([&] { return sender->property("jobStatus", "text") == failed; }, kStepMs))
        << sender->ask("texts").value_or("") << sender->log();
    // A banner that would come has its time to show.
    const std::string banner = "Bağlantı tamamlanamadı. Diğer cihazı ve ağı kontrol et.";
    EXPECT_FALSE(eventually([&] { return showsText(*sender, banner) || showsText(*receiver, banner); }, 5'000));
    for (auto* app : {sender.get(), receiver.get()}) {
        const std::string texts = app->ask("texts").value_or("");
        EXPECT_NE(texts.find("Dosya okunamadı veya kaydedilemedi."), std::string::npos) << texts;
        EXPECT_EQ(texts.find("Alıcı aktarımı reddetti."), std::string::npos) << texts;
        EXPECT_EQ(texts.find("Bağlantı kesildi"), std::string::npos) << texts;
    }
    EXPECT_EQ(sender->quit(20'000), 0);
    EXPECT_EQ(receiver->quit(20'000), 0);
}

// The sender's file changes while the link between the two is down in the middle of it. Once the
// link is back and the receiving user resumes (or the sender goes on first), both cards end with
// the file failed because its source changed, and the receiver keeps no partial file of it.
TEST_F(EndToEndTest, AFileChangedDuringACutEndsBothSendsWithItsReasonAndNoPartialFile) {
    std::unique_ptr<DrivenApp> sender;
    std::unique_ptr<DrivenApp> receiver;
    ASSERT_NO_FATAL_FAILURE(startLargeSend("Değişen", 9, sender, receiver));
    ASSERT_TRUE(eventually([&] { return partialBytes() >= 2 * kChunk + kMiB; }, kStepMs));

    ASSERT_EQ(onSide(0, {{"ip", "link", "set", "veth-a", "down"}, {"ss", "-K", "-t", "state", "established"}}), 0);
    ASSERT_EQ(onSide(1, {{"ss", "-K", "-t", "state", "established"}}), 0);
    const std::string cutOff = "Bağlantı kesildi · devam edebilirsin";
    ASSERT_TRUE(eventually([&] { return sender->property("jobStatus", "text") == cutOff; }, 20'000)) << sender->log();
    ASSERT_TRUE(eventually([&] { return receiver->property("jobStatus", "text") == cutOff; }, 20'000))
        << receiver->log();
    ASSERT_GT(partialBytes(), 0U);
    // Same size, other bytes: the file was edited in place, and so was the copy that the share
    // extension keeps for the send.
    std::vector<fs::path> copies;
    for (const auto& entry : fs::recursive_directory_iterator(sender_)) {
        if (entry.is_regular_file() && entry.path().filename() == "büyük.bin") {
            copies.push_back(entry.path());
        }
    }
    ASSERT_FALSE(copies.empty());
    for (const auto& copy : copies) {
        writeRandom(copy, 50 * kMiB, 10);
    }
    ASSERT_EQ(onSide(0, {{"ip", "link", "set", "veth-a", "up"}}), 0);

    const std::string someFailed = "Bazı öğeler aktarılamadı";
    // The receiving user resumes whenever the card offers it; the sender may go on first by itself,
    // and a tap that meets the card as it changes pauses instead, which the next resume undoes.
    ASSERT_TRUE(eventually(
        [&] {
            if (receiver->property("jobStatus", "text") == someFailed) {
                return true;
            }
            if (receiver->property("jobPrimary", "text") == "Devam et" && receiver->click("jobPrimary")) {
                eventually([&] { return receiver->property("jobPrimary", "text") != "Devam et"; }, 5'000);
            }
            return false;
        },
        kStepMs))
        << receiver->ask("texts").value_or("") << sender->ask("texts").value_or("") << receiver->log() << sender->log();
    ASSERT_TRUE(eventually([&] { return sender->property("jobStatus", "text") == someFailed; }, kStepMs))
        << sender->ask("texts").value_or("") << sender->log();
    const std::string changed = "Kaynak değişmiş. İçeriği yeniden seçerek yeni bir aktarım başlat.";
    EXPECT_TRUE(showsText(*sender, changed)) << sender->ask("texts").value_or("");
    EXPECT_TRUE(showsText(*receiver, changed)) << receiver->ask("texts").value_or("");
    EXPECT_EQ(partialBytes(), 0U);
    const auto kept = received("Değişen");
    EXPECT_FALSE(kept && fs::exists(*kept / "büyük.bin"));

    EXPECT_EQ(sender->quit(20'000), 0);
    EXPECT_EQ(receiver->quit(20'000), 0);
}

TEST_F(EndToEndTest, ASendToAnAddressWhereNothingListensFailsWithItsOwnText) {
    const fs::path folder = sender_ / "Belgeler" / "Paket";
    writeRandom(folder / "a.bin", kMiB, 6);
    shareFolder(folder);
    auto sender = std::make_unique<DrivenApp>(*pair_, 0, sender_, "ayse");
    ASSERT_TRUE(sender->logged("TANDREL_GENERAL_READY", kStepMs)) << sender->log();

    // The other machine is there, but no app listens on the port the user typed.
    ASSERT_TRUE(sender->clickWhenShown("enterAddress", kStepMs));
    ASSERT_TRUE(eventually([&] { return sender->shows("addressField"); }, kStepMs));
    ASSERT_EQ(sender->ask("type addressField 10.77.0.2:9"), "ok");
    ASSERT_TRUE(sender->clickWhenShown("confirmButton", kStepMs));
    ASSERT_TRUE(sender->clickWhenShown("send", kStepMs)) << sender->ask("texts").value_or("");

    ASSERT_TRUE(eventually([&] { return sender->property("jobStatus", "text") == "Aktarım tamamlanamadı"; }, kStepMs))
        << sender->ask("texts").value_or("") << sender->log();
    EXPECT_TRUE(showsText(*sender, "Bu adreste yanıt veren bir cihaz yok. Adresi kontrol et."))
        << sender->ask("texts").value_or("");
    EXPECT_FALSE(showsText(*sender, "Devam et"));
    EXPECT_EQ(sender->quit(20'000), 0);
}

} // namespace
} // namespace tandrel::testing
