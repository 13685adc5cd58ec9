// Receiving through the sink: 1 GiB as 128 chunks of 8 MiB, each written and synced into the
// partial file with its checkpoint stored, then the whole file hashed again and published.
#include "../tests/support/TempDir.h"
#include "crypto/Blake2b.h"
#include "crypto/Blake2b256Stream.h"
#include "device/DeviceIdentity.h"
#include "store/Store.h"
#include "transfer/files/IosTransferSink.h"
#include "transfer/model/TransferEntry.h"
#include "transfer/model/TransferManifest.h"

#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using namespace tandrel;

constexpr std::int64_t kChunk = transfer::IosTransferSink::kChunkSize;
constexpr std::int32_t kChunks = 128;

// A temporary directory that HOME and the data home point into, so nothing reaches the real home.
struct ScratchDir : tandrel::testing::TempDir {
    ScratchDir() : tandrel::testing::TempDir("tandrel-sink-bench") {
        ::setenv("HOME", path().c_str(), 1);
        ::setenv("XDG_DATA_HOME", path().c_str(), 1);
    }
};

void BM_ReceiveOneGibibyte(benchmark::State& state) {
    ScratchDir scratch;
    std::filesystem::create_directories(scratch.path() / "state");
    auto store = store::openStore(scratch.path() / "state");
    const device::DeviceIdentity sender(std::vector<std::uint8_t>(device::DeviceIdentity::kKeySize, 1));
    store->upsertPeer(sender.staticPublic(), "Bench");

    std::vector<std::uint8_t> chunk(static_cast<std::size_t>(kChunk));
    for (std::size_t i = 0; i < chunk.size(); ++i) {
        chunk[i] = static_cast<std::uint8_t>(i * 131 + 7);
    }
    const auto chunkDigest = crypto::Blake2b::hash256(chunk);
    crypto::Blake2b256Stream whole;
    for (std::int32_t i = 0; i < kChunks; ++i) {
        whole.update(chunk);
    }
    const auto fileDigest = whole.finish();
    const auto size = kChunk * kChunks;

    int round = 0;
    for (auto _ : state) {
        const transfer::TransferManifest manifest(
            "bench-" + std::to_string(round++), {"e1"},
            {transfer::TransferEntry("e1", "big.bin", transfer::TransferContentKind::FILE, size, std::nullopt)});
        transfer::IosTransferSink sink((scratch.path() / "received").string(), manifest, sender, store);
        sink.prepare();
        for (std::int32_t i = 0; i < kChunks; ++i) {
            sink.writeChunk("e1", i, chunk, chunkDigest);
        }
        const auto result = sink.complete("e1", size, fileDigest);
        if (result.status() != transfer::TransferItemStatus::VERIFIED) {
            state.SkipWithError("not verified");
            break;
        }
        sink.results();
        state.PauseTiming();
        std::filesystem::remove_all(scratch.path() / "received");
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * size);
    store->close();
}

BENCHMARK(BM_ReceiveOneGibibyte)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// Preparing a request whose names differ only in letter case: every entry after the first needs a
// suffix, and the plan must find each in one try, not after trying every one before it.
void BM_PrepareNamesOfOneKey(benchmark::State& state) {
    ScratchDir scratch;
    std::filesystem::create_directories(scratch.path() / "state");
    auto store = store::openStore(scratch.path() / "state");
    const device::DeviceIdentity sender(std::vector<std::uint8_t>(device::DeviceIdentity::kKeySize, 1));
    store->upsertPeer(sender.staticPublic(), "Bench");
    const auto count = static_cast<std::size_t>(state.range(0));
    std::vector<std::string> roots;
    std::vector<transfer::TransferEntry> entries;
    for (std::size_t i = 0; i < count; ++i) {
        std::string name = "abcdefghijklmnopqr.txt";
        for (std::size_t bit = 0; bit < 18; ++bit) {
            if ((i >> bit) & 1U) {
                name[bit] = static_cast<char>(name[bit] - 'a' + 'A');
            }
        }
        roots.push_back("e" + std::to_string(i));
        entries.emplace_back(roots.back(), name, transfer::TransferContentKind::FILE, 0, std::nullopt);
    }
    int round = 0;
    for (auto _ : state) {
        const transfer::TransferManifest manifest("names-" + std::to_string(round++), roots, entries);
        transfer::IosTransferSink sink((scratch.path() / "received").string(), manifest, sender, store);
        benchmark::DoNotOptimize(sink.prepare());
        state.PauseTiming();
        std::filesystem::remove_all(scratch.path() / "received");
        state.ResumeTiming();
    }
    state.counters["entries"] = static_cast<double>(count);
    store->close();
}

BENCHMARK(BM_PrepareNamesOfOneKey)
    ->Arg(1'000)
    ->Arg(4'000)
    ->Arg(16'000)
    ->Arg(64'000)
    ->Arg(120'000) // about what one message of 9 MiB holds of such entries
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();

} // namespace

BENCHMARK_MAIN();
