#include "wire/Chunk.h"
#include "wire/ChunkFastPath.h"
#include "wire/MsgCodec.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

// The hot path of every transfer: one 8 MiB Chunk written and read. Bytes processed count the
// payload, so the rates compare directly with a memory copy of the same size.
namespace {

using tandrel::wire::Chunk;

constexpr std::size_t kPayload = 8 * 1024 * 1024;

Chunk fullChunk() {
    return Chunk("0123456789abcdef0123456789abcdef", 41, std::vector<std::uint8_t>(kPayload, 0x5A),
                 std::vector<std::uint8_t>(32, 0xD1));
}

void BM_MemcpyPayload(benchmark::State& state) {
    const std::vector<std::uint8_t> source(kPayload, 0x5A);
    std::vector<std::uint8_t> target(kPayload);
    for (auto _ : state) {
        std::copy(source.begin(), source.end(), target.begin());
        benchmark::DoNotOptimize(target.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kPayload));
}
BENCHMARK(BM_MemcpyPayload);

void BM_ChunkEncodeFresh(benchmark::State& state) {
    const Chunk chunk = fullChunk();
    const auto& codec = tandrel::wire::MsgCodec::instance();
    for (auto _ : state) {
        auto bytes = codec.encode(chunk);
        benchmark::DoNotOptimize(bytes.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kPayload));
}
BENCHMARK(BM_ChunkEncodeFresh);

void BM_ChunkEncodeIntoBuffer(benchmark::State& state) {
    const Chunk chunk = fullChunk();
    std::vector<std::uint8_t> buffer;
    for (auto _ : state) {
        tandrel::wire::encodeChunk(chunk, buffer);
        benchmark::DoNotOptimize(buffer.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kPayload));
}
BENCHMARK(BM_ChunkEncodeIntoBuffer);

void BM_ChunkDecode(benchmark::State& state) {
    const auto& codec = tandrel::wire::MsgCodec::instance();
    const auto bytes = codec.encode(fullChunk());
    for (auto _ : state) {
        auto message = codec.decode(bytes);
        benchmark::DoNotOptimize(message.get());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kPayload));
}
BENCHMARK(BM_ChunkDecode);

// The reader's path for a Chunk that the fast path declines (its keys in another order).
void BM_ChunkDecodeGeneral(benchmark::State& state) {
    const auto& codec = tandrel::wire::MsgCodec::instance();
    auto bytes = codec.encode(fullChunk());
    bytes[1] = 0xA5; // a fifth entry, an integer key with a null value, appended
    bytes.push_back(0x00);
    bytes.push_back(0xF6);
    for (auto _ : state) {
        auto message = codec.decode(bytes);
        benchmark::DoNotOptimize(message.get());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kPayload));
}
BENCHMARK(BM_ChunkDecodeGeneral);

} // namespace

BENCHMARK_MAIN();
