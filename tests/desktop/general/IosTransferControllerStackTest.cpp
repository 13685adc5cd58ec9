/*
 * Runs whole controller stacks in one process and checks what starting, sending and answering do
 * to the state each side shows. The tests tap the controllers, then wait on state until the result
 * appears, because work goes on between a call and its effect. Sends go from one stack of a pair
 * to the other, with the receiver's consent prompt in between, and are judged by the jobs on both
 * sides and the digests of the received files. The pair's first contact must go through pairing
 * before a typed address can be sent to directly.
 */
#include "GeneralStacks.h"

#include "ui/kit/TransferTexts.h"

#include <QThreadPool>

#include <gtest/gtest.h>

namespace tandrel::ios::testing {
namespace {

using transfer::TransferJobState;

// Keeps the whole matching lines in printed order, so comparing the result with a one-element
// vector fails both when the line is absent and when it is printed twice.
std::vector<std::string> readyLines(const std::string& out) {
    std::vector<std::string> lines;
    for (const auto& line : splitLines(out)) {
        if (line.starts_with("TANDREL_GENERAL_READY")) {
            lines.push_back(line);
        }
    }
    return lines;
}

TEST(GeneralStart, TwoStartsMakeOneStackWhosePortIsKeptAndFallsBackWhenTaken) {
    tandrel::testing::TemporaryHome home;
    GeneralStack first("Birinci");
    ::testing::internal::CaptureStdout();
    first.controller->start();
    first.controller->start();
    ASSERT_TRUE(first.waitFor([](const auto& s) { return s.ready; }));
    // Readiness and the discovery update are waited for separately, and the capture stays open
    // until both have come, so the output read next covers the whole start.
    ASSERT_TRUE(pumpUntil([&] { return first.discovery->updates == 1; }));
    const std::string out = ::testing::internal::GetCapturedStdout();
    const std::int32_t port = first.port();
    EXPECT_EQ(readyLines(out), std::vector<std::string>{"TANDREL_GENERAL_READY port=" + std::to_string(port)});
    EXPECT_EQ(first.discovery->starts, 1);
    EXPECT_EQ(first.defaults->value("tandrel.listenPort").toInt(), port);
    EXPECT_EQ(first.state().connectionAddress,
              device::ConnectionTarget::Direct(device::DeviceEndpoint("127.0.0.1", port), "Birinci",
                                               first.discovery->published()->identityHint())
                  .qr());

    // The next fresh start binds the remembered port again.
    first.controller->background();
    // The old ready state has to drop first; otherwise the port read after the restart could still
    // be that of the first run.
    ASSERT_TRUE(first.waitFor([](const auto& s) { return !s.ready; }));
    ASSERT_TRUE(first.started());
    EXPECT_EQ(first.port(), port);

    // A remembered port that another listener holds gives way to one the system picks.
    GeneralStack second("İkinci");
    // Written before the second stack starts, while the first one still runs and holds this port.
    second.defaults->setValue("tandrel.listenPort", port);
    ASSERT_TRUE(second.started());
    EXPECT_NE(second.port(), port);
    EXPECT_EQ(second.defaults->value("tandrel.listenPort").toInt(), second.port());
}

using GeneralSend = GeneralPair;

TEST_F(GeneralSend, AcceptedSendArrivesWhole) {
    select();
    sendAndPair(receiver.state().connectionAddress.value());
    EXPECT_EQ(sender.state().selectedDevice->name, "Alıcı");
    // A copy: the state's own prompt is gone once the transfer is answered, yet the job id is
    // needed until the end.
    const ui::ReceivePrompt prompt = receiver.state().incoming.value();
    EXPECT_TRUE(prompt.jobId.starts_with("receive:"));
    EXPECT_EQ(prompt.name, "Gönderen");
    EXPECT_EQ(prompt.items, 7);
    EXPECT_EQ(sender.state().selections.size(), 0U);

    receiver.controller->accept(prompt.jobId);
    ASSERT_TRUE(receiver.waitFor(
        [&](const auto&) { return hasState(receiver.job(prompt.jobId), TransferJobState::COMPLETED); }));
    ASSERT_TRUE(sender.waitFor([&](const auto&) { return hasState(sender.onlyJob(), TransferJobState::COMPLETED); }));
    EXPECT_FALSE(receiver.state().incoming.has_value());

    // Each item lands in the transfer's folder, byte for byte.
    const auto received = digestsBelow(receiver.receiveFolder());
    ASSERT_EQ(received.size(), 5U);
    std::map<std::string, std::vector<std::uint8_t>> expected;
    for (const auto& [path, digest] : received) {
        // Drops the first folder, which is the transfer's own: "x/not.txt" becomes "not.txt", the
        // path below the outbox.
        const std::string inTransfer = path.substr(path.find('/') + 1);
        // The text item has no file in the outbox, so its digest comes from the UTF-8 bytes of
        // "Merhaba dünya": 14 bytes for 13 characters, as ü takes two. The expected keys are taken
        // from what arrived, so it is the count of 5 above that catches a missing item.
        expected[path] = inTransfer == "Metin.txt"
                             ? crypto::Blake2b::hash256(std::vector<std::uint8_t>(
                                   {'M', 'e', 'r', 'h', 'a', 'b', 'a', ' ', 'd', 0xc3, 0xbc, 'n', 'y', 'a'}))
                             : digestOf(outbox.path() / inTransfer);
    }
    EXPECT_EQ(received, expected);
    // Both sides now know each other.
    ASSERT_TRUE(sender.waitFor([](const auto& s) { return s.peers.size() == 1; }));
    EXPECT_EQ(sender.state().peers.front().name, "Alıcı");
    // Forgetting the receiver takes it off the trusted devices.
    sender.controller->forget(sender.state().peers.front().identity);
    ASSERT_TRUE(sender.waitFor([](const auto& s) { return s.peers.empty(); }));
}

TEST_F(GeneralSend, DeclinedOrUnansweredSendIsRejected) {
    struct Row {
        const char* name;
        std::function<void(GeneralSend&, const std::string&)> answer;
        transfer::TransferRejection rejection;
    };
    const std::vector<Row> rows = {
        {"declined", [](GeneralSend& t, const std::string& jobId) { t.receiver.controller->reject(jobId); },
         transfer::TransferRejection::DECLINED},
        {"consent timed out",
         [](GeneralSend& t, const std::string&) {
             // The clock moves only when the test advances it, so the consent wait must be
             // registered first, or the advance could pass before there is anything to time out.
             ASSERT_TRUE(t.receiver.clock->awaitWaiters(1));
             t.receiver.clock->advance(60'000);
         },
         transfer::TransferRejection::TIMED_OUT},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        sender.controller->addText(row.name, false);
        ASSERT_TRUE(sender.waitFor([](const auto& s) { return s.selections.size() == 1; }));
        // Paired by the first row; the typed address then reaches the paired receiver directly.
        const std::string address = "127.0.0.1:" + std::to_string(receiver.port());
        // Asks the state instead of the row's position, so rows can be added or reordered.
        if (sender.state().peers.empty()) {
            sendAndPair(address);
        } else {
            sender.controller->connect(address);
            ASSERT_TRUE(sender.waitFor([](const auto& s) { return s.canSend(); }));
            sender.controller->send();
            ASSERT_TRUE(receiver.waitFor([](const auto& s) { return s.incoming.has_value(); }));
        }
        const std::string jobId = receiver.state().incoming->jobId;
        // The sender's job id is what follows the last colon of the receiver's: "receive:a:b"
        // gives "b". Looking the job up by id keeps it apart from an earlier row's job.
        const std::string transferId = jobId.substr(jobId.rfind(':') + 1);
        row.answer(*this, jobId);
        ASSERT_TRUE(
            sender.waitFor([&](const auto&) { return hasState(sender.job(transferId), TransferJobState::REJECTED); }));
        // Both rows end in REJECTED; only the reason tells a refusal from a timeout.
        EXPECT_EQ(sender.job(transferId)->rejection(), row.rejection);
        EXPECT_FALSE(ui::rejectionMessage(row.rejection).empty());
        // The next row waits for a prompt to appear, and one left over from this row would satisfy
        // that wait at once.
        ASSERT_TRUE(receiver.waitFor([](const auto& s) { return !s.incoming.has_value(); }));
    }
}

// Qt's default pool has one thread per CPU: on one CPU, a single one. Nothing that lives or waits
// long may hold it, or every later pool call queues behind it and the stack never gets ready.
class OnePoolThread : public GeneralPair {
public:
    void SetUp() override {
        // Set before the base fixture is set up, so the stacks meet the single thread from their
        // first pool call.
        QThreadPool::globalInstance()->setMaxThreadCount(1);
        GeneralPair::SetUp();
    }
    void TearDown() override { QThreadPool::globalInstance()->setMaxThreadCount(threads_); }

private:
    // Read when the fixture is constructed, before SetUp lowers the limit. The pool is shared by
    // the whole process, so TearDown has to put this value back for the tests that follow.
    int threads_ = QThreadPool::globalInstance()->maxThreadCount();
};

TEST_F(OnePoolThread, StacksGetReadyAndTransfer) {
    EXPECT_TRUE(sender.state().ready);
    EXPECT_TRUE(receiver.state().ready);
    const std::string receiveId = receiveFiles({"not.txt", "liste.csv"});
    EXPECT_EQ(digestsBelow(receiver.receiveFolder()).size(), 2U);
    EXPECT_TRUE(receiveId.starts_with("receive:"));
}

} // namespace
} // namespace tandrel::ios::testing
