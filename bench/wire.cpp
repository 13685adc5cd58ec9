/*
 * Measures the wire layer in memory, without a socket or encryption. The framing benchmarks cut a
 * chunk-sized message into parts and put such parts together again, the scan benchmark steps over
 * one large item, and the codec benchmarks encode and decode small messages. Inputs are built
 * before each timed loop, and results go through DoNotOptimize so that the work is not removed.
 */
#include "wire/BodyScanner.h"
#include "wire/Error.h"
#include "wire/Hello.h"
#include "wire/LogicalFraming.h"
#include "wire/MsgCodec.h"

#include <benchmark/benchmark.h>

#include <array>
#include <vector>

namespace {

using tandrel::wire::LogicalFraming;

// An 8 MiB chunk with room for its fields: 129 parts.
constexpr std::size_t kChunkMessage = 8 * 1024 * 1024 + 90;

void BM_FramingCutChunk(benchmark::State& state) {
    const std::vector<std::uint8_t> message(kChunkMessage, 0x5A);
    std::array<std::uint8_t, LogicalFraming::kMaxPart> frame{};
    for (auto _ : state) {
        // A new sequence is needed in each iteration, since next() uses it up.
        auto parts = LogicalFraming::parts(message);
        while (auto part = parts.next()) {
            part->copyTo(frame); // what a session does before sealing the frame
            benchmark::DoNotOptimize(frame.data());
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kChunkMessage));
}
BENCHMARK(BM_FramingCutChunk);

void BM_FramingAssembleChunk(benchmark::State& state) {
    const std::vector<std::uint8_t> message(kChunkMessage, 0x5A);
    std::vector<std::vector<std::uint8_t>> parts;
    auto sequence = LogicalFraming::parts(message);
    while (auto part = sequence.next()) {
        parts.push_back(part->bytes());
    }
    for (auto _ : state) {
        // Each iteration starts with an empty assembler and feeds it the parts in the order they
        // were cut, so cutting them is not timed.
        LogicalFraming::Assembler assembler;
        for (const auto& part : parts) {
            auto whole = assembler.feed(part);
            benchmark::DoNotOptimize(whole);
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kChunkMessage));
}
BENCHMARK(BM_FramingAssembleChunk);

void BM_ScanChunkSizedBody(benchmark::State& state) {
    // The last four bytes, 00 80 00 00, read as a big-endian number give 8,388,608, the count of
    // bytes appended below; the two must change together.
    std::vector<std::uint8_t> message{0x07, 0x5A, 0x00, 0x80, 0x00, 0x00};
    message.resize(message.size() + 8 * 1024 * 1024, 0xEE);
    for (auto _ : state) {
        // Scanning starts at offset 1, past the first byte.
        tandrel::wire::BodyScanner scanner(message, 1);
        scanner.scanItem(0, nullptr);
        benchmark::DoNotOptimize(scanner.position());
    }
}
BENCHMARK(BM_ScanChunkSizedBody);

void BM_CodecHelloRoundTrip(benchmark::State& state) {
    const tandrel::wire::Hello hello({1, 2});
    const auto& codec = tandrel::wire::MsgCodec::instance();
    for (auto _ : state) {
        auto decoded = codec.decode(codec.encode(hello));
        benchmark::DoNotOptimize(decoded);
    }
}
BENCHMARK(BM_CodecHelloRoundTrip);

void BM_CodecErrorRoundTrip(benchmark::State& state) {
    const tandrel::wire::Error error(tandrel::wire::ErrorCode::PROTOCOL_ERROR);
    const auto& codec = tandrel::wire::MsgCodec::instance();
    for (auto _ : state) {
        auto decoded = codec.decode(codec.encode(error));
        benchmark::DoNotOptimize(decoded);
    }
}
BENCHMARK(BM_CodecErrorRoundTrip);

} // namespace

BENCHMARK_MAIN();
