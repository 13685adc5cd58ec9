// Paired devices as the two modes and two users meet them: which peer is the computer, and what a
// device that was paired, renamed, forgotten or not receiving does to the next send.
#include "device/DiscoveryTxt.h"

#include "GeneralStacks.h"

#include "ui/kit/TransferTexts.h"

#include <gtest/gtest.h>

#include <set>

namespace tandrel::ios::testing {
namespace {

using transfer::TransferJobState;

using PairedDevices = GeneralPair;

TEST_F(PairedDevices, AGeneralModePeerNeverBecomesTheComputer) {
    sender.controller->addText("merhaba", false);
    ASSERT_TRUE(sender.waitFor([](const auto& s) { return s.selections.size() == 1; }));
    receiveSelection();
    ASSERT_EQ(sender.state().peers.size(), 1U);

    // The computer mode on the same device, over the same store.
    ComputerModeHome computerHome;
    const auto computerMode = [&] {
        auto services = computerHome.services();
        services.stateDirectory = (sender.root.path() / "state").string();
        return std::make_unique<SendController>(std::move(services));
    };
    auto controller = computerMode();
    controller->start();
    ASSERT_TRUE(pumpUntil([&] { return controller->idle(); }));
    EXPECT_FALSE(controller->state().peerName) << *controller->state().peerName;
    EXPECT_FALSE(controller->state().canStart());
    controller->sendNew();
    ASSERT_TRUE(pumpUntil([&] { return controller->idle(); }));
    EXPECT_EQ(controller->state().phase, ui::TransferPhase::SELECTION);
    EXPECT_FALSE(controller->state().error) << *controller->state().error;
    EXPECT_FALSE(receiver.state().incoming);

    // A computer paired through the mode is the one it keeps, also after a general pairing since.
    ScriptedComputer computer("Masaüstü");
    controller->pair(computer.link);
    ASSERT_TRUE(pumpUntil([&] { return controller->idle(); }));
    EXPECT_EQ(controller->state().peerName, "Masaüstü");
    controller.reset();
    GeneralStack third("Üçüncü");
    ASSERT_TRUE(third.started());
    sender.controller->addText("yine", false);
    ASSERT_TRUE(sender.waitFor([](const auto& s) { return s.selections.size() == 1; }));
    sender.controller->connect(third.state().connectionAddress.value());
    ASSERT_TRUE(sender.waitFor([](const auto& s) { return s.canSend(); }));
    sender.controller->send();
    ASSERT_TRUE(sender.waitFor([](const auto& s) { return s.identity.has_value(); }));
    ASSERT_TRUE(third.waitFor([](const auto& s) { return s.identity.has_value(); }));
    sender.controller->confirmIdentity(sender.state().identity->id, true);
    third.controller->confirmIdentity(third.state().identity->id, true);
    ASSERT_TRUE(sender.waitFor([](const auto& s) { return s.peers.size() == 2; }));

    controller = computerMode();
    controller->start();
    ASSERT_TRUE(pumpUntil([&] { return controller->idle(); }));
    EXPECT_EQ(controller->state().peerName, "Masaüstü");
}

TEST_F(PairedDevices, ADeviceNotReceivingDeclinesAFirstConnectionBeforeAnyCodeShows) {
    receiver.controller->receiving(false);
    ASSERT_TRUE(receiver.waitFor([](const auto& s) { return !s.receiving; }));
    sender.controller->addText("merhaba", false);
    ASSERT_TRUE(sender.waitFor([](const auto& s) { return s.selections.size() == 1; }));
    sender.controller->connect("127.0.0.1:" + std::to_string(receiver.port()));
    ASSERT_TRUE(sender.waitFor([](const auto& s) { return s.canSend(); }));
    sender.controller->send();

    bool prompted = false;
    ASSERT_TRUE(pumpUntil([&] {
        prompted = prompted || sender.state().identity || receiver.state().identity;
        return hasState(sender.onlyJob(), TransferJobState::FAILED);
    }));
    EXPECT_FALSE(prompted);
    const auto failure = sender.onlyJob()->failure();
    ASSERT_TRUE(failure);
    EXPECT_EQ(ui::failureMessage(*failure), "Diğer cihazın alımı kapalı.");
    // As a paired device's refusal while not receiving reads.
    EXPECT_EQ(ui::jobStatus(*sender.onlyJob()), "Aktarım kabul edilmedi");
    EXPECT_TRUE(sender.state().peers.empty());
    EXPECT_TRUE(receiver.state().peers.empty());
    EXPECT_FALSE(receiver.state().error) << *receiver.state().error;
}

// Both users' prompts, if they show before the receiver's consent prompt does.
struct Prompts {
    bool sender = false;
    bool receiver = false;
};

TEST_F(PairedDevices, ATypedAddressOfAPairedDeviceNeedsNoCodeAndItsStoredNameFollowsItsAnnouncement) {
    const std::string address = "127.0.0.1:" + std::to_string(receiver.port());
    sender.controller->addText("bir", false);
    ASSERT_TRUE(sender.waitFor([](const auto& s) { return s.selections.size() == 1; }));
    sendAndPair(address);
    receiver.controller->accept(receiver.state().incoming->jobId);
    ASSERT_TRUE(sender.waitFor([&](const auto&) { return hasState(sender.onlyJob(), TransferJobState::COMPLETED); }));
    ASSERT_EQ(sender.state().peers.size(), 1U);
    EXPECT_EQ(sender.state().peers.front().name, "Tandrel");

    // Discovery shows the receiver: the paired device is stored under the name it announces.
    const auto published = receiver.discovery->published().value();
    sender.discovery->sees(device::DiscoveredDevice("mdns:" + published.identityHint(), published,
                                                    {device::DeviceEndpoint("127.0.0.1", published.port())}));
    EXPECT_TRUE(sender.waitFor([](const auto& s) { return s.peers.size() == 1 && s.peers.front().name == "Alıcı"; }));

    // The same typed address again: the paired device, named as it is stored and reached without
    // comparing codes.
    sender.controller->addText("iki", false);
    ASSERT_TRUE(sender.waitFor([](const auto& s) { return s.selections.size() == 1; }));
    sender.controller->connect(address);
    EXPECT_TRUE(sender.waitFor([](const auto& s) { return s.selectedDevice && s.selectedDevice->name == "Alıcı"; }))
        << (sender.state().selectedDevice ? sender.state().selectedDevice->name : std::string("no device"));
    ASSERT_TRUE(sender.waitFor([](const auto& s) { return s.canSend(); }));
    sender.controller->send();
    Prompts shown;
    ASSERT_TRUE(pumpUntil([&] {
        shown.sender = shown.sender || sender.state().identity;
        shown.receiver = shown.receiver || receiver.state().identity;
        return receiver.state().incoming.has_value();
    }));
    EXPECT_FALSE(shown.sender);
    EXPECT_FALSE(shown.receiver);
    EXPECT_EQ(sender.state().peers.size(), 1U);
    const std::string second = receiver.state().incoming->jobId;
    receiver.controller->accept(second);
    ASSERT_TRUE(
        receiver.waitFor([&](const auto&) { return hasState(receiver.job(second), TransferJobState::COMPLETED); }));

    // The receiver, which stored no address of the sender, sends back by the sender's typed
    // address: the handshake proves the paired device, and no code is compared.
    receiver.controller->addText("geri", false);
    ASSERT_TRUE(receiver.waitFor([](const auto& s) { return s.selections.size() == 1; }));
    receiver.controller->connect("127.0.0.1:" + std::to_string(sender.port()));
    ASSERT_TRUE(receiver.waitFor([](const auto& s) { return s.canSend(); }));
    EXPECT_EQ(receiver.state().selectedDevice->name, "Gönderen");
    receiver.controller->send();
    shown = Prompts();
    ASSERT_TRUE(pumpUntil([&] {
        shown.sender = shown.sender || sender.state().identity;
        shown.receiver = shown.receiver || receiver.state().identity;
        return sender.state().incoming.has_value();
    }));
    EXPECT_FALSE(shown.sender);
    EXPECT_FALSE(shown.receiver);
    EXPECT_EQ(receiver.state().peers.size(), 1U);
}

// Anyone may announce a paired device's identity hint: the nearby list shows what is announced,
// but the stored name follows an announcement only at an endpoint where a session proved the
// paired key, which a send to the announced device does.
TEST_F(PairedDevices, AnAnnouncementRenamesAPairedDeviceOnlyWhereItsKeyWasProven) {
    sender.controller->addText("bir", false);
    ASSERT_TRUE(sender.waitFor([](const auto& s) { return s.selections.size() == 1; }));
    sendAndPair("127.0.0.1:" + std::to_string(receiver.port()));
    receiver.controller->accept(receiver.state().incoming->jobId);
    ASSERT_TRUE(sender.waitFor([&](const auto&) { return hasState(sender.onlyJob(), TransferJobState::COMPLETED); }));
    ASSERT_EQ(sender.state().peers.size(), 1U);
    ASSERT_EQ(sender.state().peers.front().name, "Tandrel");

    // A neighbour announces the receiver's hint under a name of its choosing, and the receiver
    // itself shows up under a new name at an endpoint no session has used yet.
    const auto published = receiver.discovery->published().value();
    const auto announced = [&](const std::string& serviceId, const std::string& name,
                               const device::DeviceEndpoint& endpoint) {
        return device::DiscoveredDevice(serviceId,
                                        device::DeviceAdvertisement(name, published.identityHint(), endpoint.port(),
                                                                    published.versions(), published.capabilities(),
                                                                    true),
                                        {endpoint});
    };
    const std::string receiverService = "mdns:" + published.identityHint();
    sender.discovery->sees(announced("mdns:neighbour", "Sahte ad", device::DeviceEndpoint("127.0.0.9", 4000)));
    sender.discovery->sees(
        announced(receiverService, "Yeni ad", device::DeviceEndpoint("localhost", published.port())));
    ASSERT_TRUE(sender.waitFor([](const auto& s) { return s.discovery.devices().size() == 2; }));
    const auto names = [](const ui::GeneralTransferState& s) {
        std::set<std::string> shown;
        for (const auto& device : s.discovery.devices()) {
            shown.insert(device.advertisement().name());
        }
        return shown;
    };
    EXPECT_EQ(names(sender.state()), (std::set<std::string>{"Sahte ad", "Yeni ad"}));
    // Nothing renames the paired device meanwhile: a rename would take a few turns of the loop.
    for (int turn = 0; turn < 100 && sender.state().peers.front().name == "Tandrel"; ++turn) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(2);
    }
    EXPECT_EQ(sender.state().peers.front().name, "Tandrel");

    // A send to the announced device proves the key at its endpoint: the new name is stored.
    sender.controller->selectDevice(receiverService);
    sender.controller->addText("iki", false);
    ASSERT_TRUE(sender.waitFor([](const auto& s) { return s.selections.size() == 1 && s.canSend(); }));
    sender.controller->send();
    ASSERT_TRUE(receiver.waitFor([](const auto& s) { return s.incoming.has_value(); }));
    const std::string receiveId = receiver.state().incoming->jobId;
    receiver.controller->accept(receiveId);
    ASSERT_TRUE(
        receiver.waitFor([&](const auto&) { return hasState(receiver.job(receiveId), TransferJobState::COMPLETED); }));
    EXPECT_TRUE(sender.waitFor([](const auto& s) { return s.peers.size() == 1 && s.peers.front().name == "Yeni ad"; }))
        << sender.state().peers.front().name;
}

// Discovery listed the receiver before the sender paired with it by its typed address, and
// nothing in discovery changes afterwards: the stored name is the announced one all the same.
TEST_F(PairedDevices, ADeviceAlreadyDiscoveredIsStoredUnderItsAnnouncedName) {
    const auto published = receiver.discovery->published().value();
    sender.discovery->sees(device::DiscoveredDevice("mdns:" + published.identityHint(), published,
                                                    {device::DeviceEndpoint("127.0.0.1", published.port())}));
    ASSERT_TRUE(sender.waitFor([](const auto& s) { return s.discovery.devices().size() == 1; }));
    sender.controller->addText("bir", false);
    ASSERT_TRUE(sender.waitFor([](const auto& s) { return s.selections.size() == 1; }));
    sendAndPair("127.0.0.1:" + std::to_string(receiver.port()));
    receiver.controller->accept(receiver.state().incoming->jobId);
    ASSERT_TRUE(sender.waitFor([&](const auto&) { return hasState(sender.onlyJob(), TransferJobState::COMPLETED); }));
    EXPECT_TRUE(sender.waitFor([](const auto& s) { return s.peers.size() == 1 && s.peers.front().name == "Alıcı"; }))
        << (sender.state().peers.empty() ? std::string("no peer") : sender.state().peers.front().name);
}

// A device chosen from the list and renamed before the send: the code comparison names it as it
// is now.
TEST_F(PairedDevices, TheCodeComparisonNamesTheReceiverAsItIsNow) {
    const auto published = receiver.discovery->published().value();
    const auto announce = [&](const std::string& name) {
        const device::DeviceAdvertisement renamed(name, published.identityHint(), published.port(),
                                                  published.versions(), published.capabilities(), true);
        sender.discovery->sees(device::DiscoveredDevice("mdns:" + published.identityHint(), renamed,
                                                        {device::DeviceEndpoint("127.0.0.1", published.port())}));
    };
    announce("Eski ad");
    ASSERT_TRUE(sender.waitFor([](const auto& s) { return s.discovery.devices().size() == 1; }));
    sender.controller->selectDevice("mdns:" + published.identityHint());
    ASSERT_TRUE(sender.waitFor([](const auto& s) { return s.selectedDevice.has_value(); }));
    announce("Yeni ad");
    ASSERT_TRUE(sender.waitFor([](const auto& s) { return s.selectedDevice && s.selectedDevice->name == "Yeni ad"; }));
    sender.controller->addText("bir", false);
    ASSERT_TRUE(sender.waitFor([](const auto& s) { return s.canSend(); }));
    sender.controller->send();
    ASSERT_TRUE(sender.waitFor([](const auto& s) { return s.identity.has_value(); }));
    EXPECT_EQ(sender.state().identity->name, "Yeni ad");
}

TEST_F(PairedDevices, AfterTheReceiverForgetsTheSenderTheNextSendComparesCodesAgainAndCompletes) {
    sender.controller->addText("bir", false);
    ASSERT_TRUE(sender.waitFor([](const auto& s) { return s.selections.size() == 1; }));
    receiveSelection();
    ASSERT_TRUE(receiver.waitFor([](const auto& s) { return s.peers.size() == 1; }));
    receiver.controller->forget(receiver.state().peers.front().identity);
    ASSERT_TRUE(receiver.waitFor([](const auto& s) { return s.peers.empty(); }));

    // The sender still trusts the receiver; the receiver refuses its key. A new first connection
    // asks both users, and only then does the send go on.
    sender.controller->addText("iki", false);
    ASSERT_TRUE(sender.waitFor([](const auto& s) { return s.selections.size() == 1; }));
    sender.controller->connect(receiver.state().connectionAddress.value());
    ASSERT_TRUE(sender.waitFor([](const auto& s) { return s.canSend(); }));
    sender.controller->send();
    ASSERT_TRUE(sender.waitFor([](const auto& s) { return s.identity.has_value(); }));
    ASSERT_TRUE(receiver.waitFor([](const auto& s) { return s.identity.has_value(); }));
    EXPECT_EQ(sender.state().identity->code, receiver.state().identity->code);
    EXPECT_FALSE(receiver.state().incoming);
    sender.controller->confirmIdentity(sender.state().identity->id, true);
    receiver.controller->confirmIdentity(receiver.state().identity->id, true);
    ASSERT_TRUE(receiver.waitFor([](const auto& s) { return s.incoming.has_value(); }));
    const std::string receiveId = receiver.state().incoming->jobId;
    receiver.controller->accept(receiveId);
    const std::string sendId = receiveId.substr(receiveId.rfind(':') + 1);
    ASSERT_TRUE(pumpUntil([&] {
        return hasState(sender.job(sendId), TransferJobState::COMPLETED) &&
               hasState(receiver.job(receiveId), TransferJobState::COMPLETED);
    }));
    // One pairing on each side again.
    EXPECT_EQ(sender.state().peers.size(), 1U);
    EXPECT_TRUE(receiver.waitFor([](const auto& s) { return s.peers.size() == 1; }));
}

// The receiver chosen from the list, or by a connect link that names its identity, is named as
// the device announces itself now.
TEST(GeneralSelectedDevice, TheChosenReceiverIsNamedAsItIsNow) {
    tandrel::testing::TemporaryHome home;
    GeneralStack stack("Telefon");
    ASSERT_TRUE(stack.started());
    const std::string hint =
        device::DiscoveryTxt::identityHint(device::DeviceIdentity(std::vector<std::uint8_t>(32, 7)));
    const device::DeviceEndpoint endpoint("127.0.0.1", 4000);
    const auto announce = [&](const std::string& name) {
        stack.discovery->sees(device::DiscoveredDevice(
            "mdns:" + hint, device::DeviceAdvertisement(name, hint, endpoint.port(), {2}, {}, true), {endpoint}));
    };
    const auto named = [&](const std::string& name) {
        return stack.waitFor([&](const auto& s) { return s.selectedDevice && s.selectedDevice->name == name; });
    };
    announce("Eski ad");
    ASSERT_TRUE(stack.waitFor([](const auto& s) { return s.discovery.devices().size() == 1; }));
    stack.controller->selectDevice("mdns:" + hint);
    ASSERT_TRUE(named("Eski ad"));
    announce("Yeni ad");
    EXPECT_TRUE(named("Yeni ad"));

    stack.controller->connect(device::ConnectionTarget::Direct(endpoint, "Bağlantıdaki ad", hint).qr());
    ASSERT_TRUE(named("Bağlantıdaki ad"));
    announce("En yeni ad");
    EXPECT_TRUE(named("En yeni ad"));
}

// A tap on a device that cannot take the send says why, and leaves the choice and the selection
// as they were: no send starts.
TEST(GeneralSelectedDevice, ATapOnADeviceThatCannotTakeTheSendSaysWhy) {
    tandrel::testing::TemporaryHome home;
    GeneralStack stack("Telefon");
    ASSERT_TRUE(stack.started());
    stack.controller->addText("Merhaba", false);
    ASSERT_TRUE(stack.waitFor([](const auto& s) { return s.selections.size() == 1; }));
    struct Row {
        const char* name;
        bool accepting;
        std::set<std::int32_t> versions;
        const char* detail;
        const char* text;
    };
    const Row rows[] = {
        {"receiving off", false, {2}, "DeviceNotReceiving", "Diğer cihazın alımı kapalı."},
        {"an older app", true, {1}, "DeviceUpdateRequired", "Diğer cihazdaki Tandrel sürümünü güncelle."},
        {"an older app with receiving off", false, {1}, "DeviceNotReceiving", "Diğer cihazın alımı kapalı."},
    };
    std::uint8_t fill = 1;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        stack.controller->dismissError();
        const std::string hint =
            device::DiscoveryTxt::identityHint(device::DeviceIdentity(std::vector<std::uint8_t>(32, fill++)));
        stack.discovery->sees(device::DiscoveredDevice(
            "mdns:" + hint, device::DeviceAdvertisement(row.name, hint, 4000, row.versions, {}, row.accepting),
            {device::DeviceEndpoint("127.0.0.1", 4000)}));
        ASSERT_TRUE(stack.waitFor([&](const auto& s) {
            return std::any_of(s.discovery.devices().begin(), s.discovery.devices().end(),
                               [&](const auto& d) { return d.serviceId() == "mdns:" + hint; });
        }));
        ::testing::internal::CaptureStdout();
        stack.controller->selectDevice("mdns:" + hint);
        const bool said = stack.waitFor([](const auto& s) { return s.error.has_value(); });
        const auto lines = splitLines(::testing::internal::GetCapturedStdout());
        ASSERT_TRUE(said);
        EXPECT_EQ(stack.state().error, std::optional<std::string>(row.text));
        EXPECT_EQ(lines, std::vector<std::string>{std::string("TANDREL_GENERAL_ERROR detail=") + row.detail});
        EXPECT_FALSE(stack.state().selectedDevice);
        EXPECT_EQ(stack.state().selections.size(), 1U);
        EXPECT_TRUE(stack.state().jobs.empty());
    }
}

} // namespace
} // namespace tandrel::ios::testing
