// The store's per-message and per-request costs: a trust check runs before every message of a
// trusted session, the resume policy once per incoming request, a checkpoint once per chunk.
#include "store/Store.h"
#include "../tests/support/TempDir.h"
#include "transfer/model/TransferEntry.h"
#include "transfer/model/TransferManifest.h"
#include "wire/TransferChunkCheckpoint.h"

#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using namespace tandrel;

// The member order matters: dir_ is declared before store_, so the directory exists when the
// constructor opens the store in it, and is destroyed after it. The destructor closes the store
// while both members are still alive.
class TempStore {
public:
    TempStore() : store_(store::openStore(dir_.path())) {}
    ~TempStore() { store_->close(); }
    store::Store& operator*() { return *store_; }
    store::Store* operator->() { return store_.get(); }

private:
    testing::TempDir dir_{"tandrel-bench"};
    std::shared_ptr<store::Store> store_;
};

// One key serves both upsertPeer and the DeviceIdentity of the sender, so the requests below come
// from a peer that the store already knows.
const std::vector<std::uint8_t> kPeerKey(32, 7);

void BM_TrustCheck(benchmark::State& state) {
    TempStore store;
    // The grant is obtained before the loop, so that only check() is timed, and it is closed
    // before TempStore closes the store beneath it.
    const auto grant = store->authorize(store->upsertPeer(kPeerKey, "Salon"), [] {});
    for (auto _ : state) {
        grant->check();
    }
    grant->close();
}
BENCHMARK(BM_TrustCheck);

// Builds a flat request in which each entry is also a root: manifest(2) lists e0 as file-0.jpg and
// e1 as file-1.jpg, both of 4,000,000 bytes.
transfer::TransferManifest manifest(int entries) {
    std::vector<transfer::TransferEntry> list;
    std::vector<std::string> roots;
    for (int i = 0; i < entries; ++i) {
        const std::string id = "e" + std::to_string(i);
        roots.push_back(id);
        list.emplace_back(id, "file-" + std::to_string(i) + ".jpg", transfer::TransferContentKind::PHOTO, 4'000'000,
                          "image/jpeg");
    }
    return transfer::TransferManifest("bench", roots, list);
}

void BM_ResumePolicyRequest(benchmark::State& state) {
    TempStore store;
    store->upsertPeer(kPeerKey, "Salon");
    const device::DeviceIdentity sender(kPeerKey);
    const auto request = manifest(static_cast<int>(state.range(0)));
    // The request is stored once before timing starts, so the three queries run against a store
    // that already holds a transfer for this sender and manifest.
    store->transfers().begin(request, sender, transfer::TransferDirection::RECEIVE, "/recv");
    for (auto _ : state) {
        benchmark::DoNotOptimize(store->transfers().rejection(sender, request));
        benchmark::DoNotOptimize(store->transfers().destination(sender, request));
        benchmark::DoNotOptimize(store->transfers().canResume(sender, request));
    }
}
BENCHMARK(BM_ResumePolicyRequest)->Arg(1)->Arg(1000);

void BM_ChunkCheckpoint(benchmark::State& state) {
    TempStore store;
    store->upsertPeer(kPeerKey, "Salon");
    const device::DeviceIdentity sender(kPeerKey);
    const auto id = store->transfers().begin(manifest(1), sender, transfer::TransferDirection::RECEIVE, "/recv").id;
    std::int32_t index = 0;
    for (auto _ : state) {
        // The index runs from 0 to 999 and then starts again at 0, so from the 1001st iteration on
        // a checkpoint repeats an index that was already sent.
        store->transfers().chunk(id, "e0",
                                 wire::TransferChunkCheckpoint(index++ % 1000, 8'388'608, std::string(64, 'a')));
    }
}
BENCHMARK(BM_ChunkCheckpoint);

} // namespace

BENCHMARK_MAIN();
