// Throughput of a whole transfer: 1 GiB in one entry between two stacks over loopback, each with
// its own store: the sender's admission offers it, the receiver's listener hands the trusted
// session to its admission, which accepts, and the two data phases stream it in 8 MiB chunks with
// both digests computed. The content is generated in memory and the receiving sink keeps only a
// running digest, so the figure is the protocol's and the crypto's, not a disk's.
#include "../tests/support/TempDir.h"
#include "crypto/Blake2b256Stream.h"
#include "crypto/X25519.h"
#include "session/Listener.h"
#include "session/SessionConfig.h"
#include "session/TcpListener.h"
#include "session/TrustedDevices.h"
#include "store/Store.h"
#include "transfer/stream/ApprovedTransfer.h"
#include "transfer/stream/DataPhase.h"
#include "transfer/stream/TransferAdmission.h"
#include "transfer/stream/TransferReceiver.h"
#include "transfer/stream/TransferSender.h"
#include "transfer/stream/TransferSink.h"
#include "transfer/stream/TransferSource.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

namespace {

using namespace tandrel;

// The shift is done in 64 bits and gives 1,073,741,824 bytes.
constexpr std::int64_t kEntrySize = std::int64_t{1} << 30;

// A private temporary directory, removed with its content.
struct TempDir : testing::TempDir {
    TempDir() : testing::TempDir("tandrel-bench") {}
};

// The same 8 MiB block over and over, up to the entry's size.
class GeneratedReader final : public transfer::AssetReader {
public:
    // Keeps a reference, not a copy: the block belongs to GeneratedContent, which must outlive its
    // readers.
    explicit GeneratedReader(const std::vector<std::uint8_t>& block) : block_(block) {}
    // Returns the number of bytes copied to buffer from offset on, or -1 once the whole entry has
    // been read. The count may be less than length, so a caller has to go on reading until it has
    // enough.
    std::int32_t read(std::span<std::uint8_t> buffer, std::int32_t offset, std::int32_t length,
                      std::stop_token) override {
        if (position_ == kEntrySize) {
            return -1;
        }
        const auto inBlock = static_cast<std::size_t>(position_ % static_cast<std::int64_t>(block_.size()));
        // A read stops at the end of the block as well as at the end of the entry. With a block of
        // 8,388,608 bytes, position 8,388,600 and length 100, only 8 bytes are copied, and the
        // next read starts again at the block's first byte.
        const auto n = std::min<std::size_t>({static_cast<std::size_t>(length), block_.size() - inBlock,
                                              static_cast<std::size_t>(kEntrySize - position_)});
        std::copy_n(block_.begin() + static_cast<std::ptrdiff_t>(inBlock), n, buffer.begin() + offset);
        position_ += static_cast<std::int64_t>(n);
        return static_cast<std::int32_t>(n);
    }
    void close() override {}

private:
    const std::vector<std::uint8_t>& block_;
    std::int64_t position_ = 0;
};

// Owns the one block that its readers share, filled once in the constructor, so generating data
// costs no more than a copy during the timed loop. The reference passed to open is ignored: every
// reader yields the same content.
class GeneratedContent final : public transfer::ContentReader {
public:
    GeneratedContent() : block_(static_cast<std::size_t>(transfer::kChunkSize)) {
        for (std::size_t i = 0; i < block_.size(); ++i) {
            // The product is shifted first and then cut to its low 8 bits, so neighbouring bytes
            // differ without a random generator: index 0 gives 0, and index 1 gives 2654435761 >>
            // 13 = 324027, stored as 187.
            block_[i] = static_cast<std::uint8_t>(i * 2654435761u >> 13);
        }
    }
    transfer::ContentReference retain(const transfer::ContentReference& reference, std::stop_token) override {
        return reference;
    }
    std::unique_ptr<transfer::AssetReader> open(const transfer::ContentReference&, std::stop_token) override {
        return std::make_unique<GeneratedReader>(block_);
    }

private:
    std::vector<std::uint8_t> block_;
};

// Keeps a running digest of each entry's chunks, which arrive in order, instead of the bytes.
class DigestSink final : public transfer::TransferSink {
public:
    // A sink serves a single transfer of one entry: the hash, the byte count and the result are
    // each held once, not per entry id.
    DigestSink(transfer::TransferManifest manifest, device::DeviceIdentity sender)
        : manifest_(std::move(manifest)), sender_(std::move(sender)) {}

    transfer::TransferManifest manifest() const override { return manifest_; }
    device::DeviceIdentity sender() const override { return sender_; }
    std::string location(std::stop_token) override { return "/bench"; }
    void authorize(const transfer::ApprovedTransfer& approved, std::stop_token) override {
        approved.validate(sender_, manifest_);
    }
    // The id "f" must match the entry in the manifest that the benchmark builds.
    std::vector<wire::TransferEntryState> prepare(std::stop_token) override { return {wire::TransferEntryState("f")}; }
    void writeChunk(const std::string&, std::int32_t, std::span<const std::uint8_t> data, std::span<const std::uint8_t>,
                    std::stop_token) override {
        // The index and the chunk's own digest are not looked at, so a chunk out of order shows up
        // only as a wrong digest of the whole entry.
        whole_.update(data);
        stored_ += static_cast<std::int64_t>(data.size());
    }
    transfer::TransferItemResult complete(const std::string& entryId, std::int64_t size,
                                          std::span<const std::uint8_t> digest, std::stop_token) override {
        // Finishing ends the running hash, so complete belongs after the last writeChunk and is
        // called once per sink.
        const auto stored = whole_.finish();
        // The comparison takes both ends of both ranges, so a digest of another length counts as a
        // mismatch instead of being read past its end.
        if (size != stored_ || !std::equal(stored.begin(), stored.end(), digest.begin(), digest.end())) {
            result_.emplace(entryId, transfer::TransferItemStatus::FAILED, 0, std::nullopt,
                            transfer::TransferFailure::CORRUPT);
        } else {
            result_.emplace(entryId, transfer::TransferItemStatus::VERIFIED, size, "bench.bin");
        }
        return *result_;
    }
    transfer::TransferItemResult fail(const std::string& entryId, transfer::TransferFailure failure,
                                      std::stop_token) override {
        result_.emplace(entryId, transfer::TransferItemStatus::FAILED, 0, std::nullopt, failure);
        return *result_;
    }
    // Dereferences result_, so complete or fail must have run before.
    std::vector<transfer::TransferItemResult> results(std::stop_token) override { return {*result_}; }
    void pause() override {}
    void cancel() override {}

private:
    transfer::TransferManifest manifest_;
    device::DeviceIdentity sender_;
    crypto::Blake2b256Stream whole_;
    std::int64_t stored_ = 0;
    std::optional<transfer::TransferItemResult> result_;
};

void BM_TransferOneGiBOverLoopback(benchmark::State& state) {
    TempDir senderDir;
    TempDir receiverDir;
    auto senderStore = store::openStore(senderDir.path());
    auto receiverStore = store::openStore(receiverDir.path());
    const auto senderKey = senderStore->identity(crypto::X25519::keyPair);
    const auto receiverKey = receiverStore->identity(crypto::X25519::keyPair);
    // Each store is given the other side's public key before a session is opened, so the two sides
    // meet as known peers. The peer returned by the sender's store is the one that the loop
    // connects to.
    receiverStore->upsertPeer(senderKey.publicKey(), "Gönderen");
    const auto receiverPeer = senderStore->upsertPeer(receiverKey.publicKey(), "Alıcı");

    transfer::TransferAdmission senderAdmission([] { return std::string("/unused"); });
    transfer::TransferAdmission receiverAdmission([] { return std::string("/bench"); });
    // Takes the place of a user's answer: a transfer is accepted as soon as it is published, and
    // an empty value is passed over.
    const auto answering = receiverAdmission.incoming().subscribe([](const auto& incoming) {
        if (incoming) {
            incoming->accept();
        }
    });
    // Both are set by the receiving handler and read by the benchmark's loop on another thread.
    // The handler stores verified before it raises served, so once the loop sees the new count it
    // also sees that run's verdict.
    std::atomic<bool> verified{false};
    std::atomic<int> served{0};
    session::TrustedConnectionHandler handler{
        [](const device::DeviceIdentity&) { return std::string("Gönderen"); },
        [](const session::PairingChallenge&, std::stop_token) { return false; },
        [&](session::TrustedConnection& connection, std::stop_token stop) {
            // Declared outside the callbacks because the first one creates the sink, when the
            // incoming manifest and sender are known, and the second one receives into it.
            std::shared_ptr<DigestSink> sink;
            try {
                receiverAdmission.receive(
                    std::move(connection), nullptr,
                    [&](const std::shared_ptr<transfer::IncomingTransfer>& incoming, std::stop_token) {
                        sink = std::make_shared<DigestSink>(incoming->manifest(), incoming->sender());
                    },
                    [&](const transfer::ApprovedTransfer& approved, std::stop_token phase) {
                        const auto report = transfer::TransferReceiver::receive(
                            approved, *sink, [](const auto&) {}, phase);
                        // at(0) throws on a report without items, and the handler below turns that
                        // into an unverified run.
                        verified = report.items().at(0).status() == transfer::TransferItemStatus::VERIFIED;
                    },
                    stop);
            } catch (const std::exception&) {
                verified = false;
            }
            // Counted after a failure too; otherwise the loop that waits for this run would never
            // end.
            ++served;
        }};
    // Port 0 lets the system pick a free port. The endpoint must read it back before tcp is moved
    // into the listener.
    auto tcp = session::TcpListener::bind("127.0.0.1", 0);
    const device::DeviceEndpoint endpoint("127.0.0.1", tcp->boundPort());
    session::Listener listener(
        std::move(tcp), receiverStore, nullptr, session::SessionConfig(), [](const store::Peer&) {},
        [](session::SecureSession&, const store::Peer&, std::stop_token) {}, [](std::exception_ptr) {}, std::nullopt,
        handler);
    // The thread uses the listener by reference, so it is joined at the end of the benchmark
    // before either goes out of scope.
    std::jthread loop([&](std::stop_token stop) { listener.run(stop); });

    const auto content = std::make_shared<GeneratedContent>();
    int run = 0;
    for (auto _ : state) {
        // Each run gets its own transfer id, bench-0, bench-1 and so on, so it is a new transfer
        // for both stores, not a repeat of one they have recorded.
        const transfer::TransferManifest manifest(
            "bench-" + std::to_string(run++), {"f"},
            {transfer::TransferEntry("f", "bench.bin", transfer::TransferContentKind::FILE, kEntrySize, std::nullopt)});
        const transfer::TransferSource source(
            transfer::SelectedContent(manifest, {{"f", transfer::ContentReference("f")}}), content);
        // Cleared before the session is opened, so an earlier run's success cannot stand for this
        // one.
        verified = false;
        // A new session is opened in each iteration, so connecting is part of the measured time.
        auto session = session::TrustedDevices::open(receiverPeer, endpoint, *senderStore, session::SessionConfig());
        senderAdmission.send(std::move(session), manifest, nullptr,
                             [&](const transfer::ApprovedTransfer& approved, std::stop_token stop) {
                                 transfer::TransferSender::send(
                                     approved, source, *senderStore, [](const auto&) {}, stop);
                             });
        // The receiving side ends once it has read the sender's Bye; wait for its verdict.
        while (served.load() < run) {
            std::this_thread::yield();
        }
        if (!verified.load()) {
            // SkipWithError only marks the benchmark as failed; the break is what leaves the loop.
            state.SkipWithError("the transfer did not verify");
            break;
        }
    }
    state.SetBytesProcessed(state.iterations() * kEntrySize);
    // The listener is closed and its thread joined before the stores are closed, because the
    // listener holds the receiver's store.
    listener.close();
    loop.join();
    senderStore->close();
    receiverStore->close();
}

// Real time is used because much of the work runs on the receiver's threads, which the CPU time of
// the benchmark's own thread would leave out.
BENCHMARK(BM_TransferOneGiBOverLoopback)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
