// Throughput of our crypto layer beside the raw libsodium calls it wraps: CipherState sealing and
// opening of full 65,519-byte transport messages, and BLAKE2b-256 over one 8 MiB chunk.
#include "crypto/Blake2b.h"
#include "crypto/Blake2b256Stream.h"
#include "noise/CipherState.h"

#include <benchmark/benchmark.h>
#include <sodium.h>

#include <array>
#include <cstdint>
#include <vector>

namespace {

using tandrel::noise::CipherState;

constexpr std::size_t kPlaintext = CipherState::kMaxPlaintextSize;
// Has to hold the plaintext and the 16-byte Poly1305 tag, 65,519 + 16 = 65,535 bytes: the raw
// encrypt call is not told the buffer's size.
constexpr std::size_t kFrame = CipherState::kMaxMessageSize;
constexpr std::size_t kChunk = 8 * 1024 * 1024;
// The transfer streaming feeds a whole-entry digest one transport part at a time.
constexpr std::size_t kStreamPiece = kPlaintext;

// Shared by the raw and the wrapped benchmarks, since the raw decryption opens a frame that
// CipherState sealed.
const std::vector<std::uint8_t> kKey(32, 0x42);

// A repeatable pattern, the same in every run: 7, 38, 69 and so on, wrapping at 256, so that index
// 8 gives 255 and index 9 gives 30.
std::vector<std::uint8_t> filled(std::size_t size) {
    std::vector<std::uint8_t> bytes(size);
    for (std::size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<std::uint8_t>(i * 31 + 7);
    }
    return bytes;
}

// Four zero bytes, then the counter in little-endian order, as Noise lays out a ChaChaPoly nonce:
// 258 puts 2 at index 4 and 1 at index 5.
std::array<std::uint8_t, 12> nonceOf(std::uint64_t n) {
    std::array<std::uint8_t, 12> nonce{};
    for (std::size_t i = 0; i < 8; ++i) {
        nonce[4 + i] = static_cast<std::uint8_t>(n >> (8 * i));
    }
    return nonce;
}

void BM_RawChaChaPolyEncrypt(benchmark::State& state) {
    // libsodium must be initialized before use; a repeated call returns 1, so only a negative
    // result is a failure.
    if (sodium_init() < 0) {
        state.SkipWithError("sodium_init failed");
        return;
    }
    const auto plaintext = filled(kPlaintext);
    std::vector<std::uint8_t> frame(kFrame);
    std::uint64_t n = 0;
    for (auto _ : state) {
        // Each message gets its own nonce, and building it is part of the timed work.
        const auto nonce = nonceOf(n++);
        unsigned long long written = 0;
        crypto_aead_chacha20poly1305_ietf_encrypt(frame.data(), &written, plaintext.data(), plaintext.size(), nullptr,
                                                  0, nullptr, nonce.data(), kKey.data());
        benchmark::DoNotOptimize(frame.data());
    }
    // Counts plaintext without the tag, here and in the decrypt benchmarks, so that the rates can
    // be compared directly.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kPlaintext));
}

// Writes into one buffer allocated before the loop, as the raw benchmark does, so the gap between
// the two is the wrapper's own cost.
void BM_CipherStateEncryptIntoBuffer(benchmark::State& state) {
    const auto plaintext = filled(kPlaintext);
    std::vector<std::uint8_t> frame(kFrame);
    CipherState cipher(kKey);
    for (auto _ : state) {
        benchmark::DoNotOptimize(cipher.encryptWithAd({}, plaintext, frame));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kPlaintext));
}

// Each iteration also allocates and frees the returned frame, which is the difference from the
// version with a caller's buffer.
void BM_CipherStateEncryptByValue(benchmark::State& state) {
    const auto plaintext = filled(kPlaintext);
    CipherState cipher(kKey);
    for (auto _ : state) {
        auto frame = cipher.encryptWithAd({}, plaintext);
        benchmark::DoNotOptimize(frame.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kPlaintext));
}

// One genuine frame, opened again and again at nonce 0.
std::vector<std::uint8_t> sealedFrame() {
    CipherState cipher(kKey);
    return cipher.encryptWithAd({}, filled(kPlaintext));
}

void BM_RawChaChaPolyDecrypt(benchmark::State& state) {
    if (sodium_init() < 0) {
        state.SkipWithError("sodium_init failed");
        return;
    }
    const auto frame = sealedFrame();
    std::vector<std::uint8_t> plaintext(kPlaintext);
    for (auto _ : state) {
        // The frame was the first message of its cipher, so it opens only at nonce 0.
        const auto nonce = nonceOf(0);
        unsigned long long written = 0;
        // The tag is checked on each pass; a refused frame stops the run, since its time would say
        // nothing about decryption.
        if (crypto_aead_chacha20poly1305_ietf_decrypt(plaintext.data(), &written, nullptr, frame.data(), frame.size(),
                                                      nullptr, 0, nonce.data(), kKey.data()) != 0) {
            state.SkipWithError("frame did not authenticate");
            break;
        }
        benchmark::DoNotOptimize(plaintext.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kPlaintext));
}

void BM_CipherStateDecryptIntoBuffer(benchmark::State& state) {
    const auto frame = sealedFrame();
    std::vector<std::uint8_t> plaintext(kPlaintext);
    CipherState cipher(kKey);
    for (auto _ : state) {
        // A successful decryption moves the counter on, so without this the second pass would try
        // the same frame at nonce 1 and be refused.
        cipher.setN(0);
        benchmark::DoNotOptimize(cipher.decryptWithAd({}, frame, plaintext));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kPlaintext));
}

void BM_CipherStateDecryptByValue(benchmark::State& state) {
    const auto frame = sealedFrame();
    CipherState cipher(kKey);
    for (auto _ : state) {
        cipher.setN(0);
        auto plaintext = cipher.decryptWithAd({}, frame);
        benchmark::DoNotOptimize(plaintext.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kPlaintext));
}

void BM_RawBlake2b256Stream(benchmark::State& state) {
    if (sodium_init() < 0) {
        state.SkipWithError("sodium_init failed");
        return;
    }
    const auto chunk = filled(kChunk);
    std::array<std::uint8_t, 32> digest{};
    for (auto _ : state) {
        // Set up anew for each pass, because a state cannot take more data once it has been
        // finalized.
        crypto_generichash_state hash;
        // A null key gives the unkeyed hash. The digest length goes into the hash's parameters, so
        // it must be the same here and in the final call.
        crypto_generichash_init(&hash, nullptr, 0, digest.size());
        for (std::size_t offset = 0; offset < chunk.size(); offset += kStreamPiece) {
            // The last piece is shorter: 128 full pieces cover 8,386,432 of the 8,388,608 bytes
            // and leave 2,176 for the 129th update.
            const auto length = std::min(kStreamPiece, chunk.size() - offset);
            crypto_generichash_update(&hash, chunk.data() + offset, length);
        }
        crypto_generichash_final(&hash, digest.data(), digest.size());
        benchmark::DoNotOptimize(digest.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kChunk));
}

// Cuts the chunk into the same pieces as the raw stream benchmark, and the subspans copy nothing,
// so the two differ only in the wrapper.
void BM_Blake2b256Stream(benchmark::State& state) {
    const auto chunk = filled(kChunk);
    const std::span<const std::uint8_t> all(chunk);
    for (auto _ : state) {
        tandrel::crypto::Blake2b256Stream stream;
        for (std::size_t offset = 0; offset < chunk.size(); offset += kStreamPiece) {
            stream.update(all.subspan(offset, std::min(kStreamPiece, chunk.size() - offset)));
        }
        auto digest = stream.finish();
        benchmark::DoNotOptimize(digest.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kChunk));
}

// Hashes the whole chunk in one call; set beside the stream benchmark, it shows what feeding the
// hash in pieces costs.
void BM_RawBlake2b256OneShot(benchmark::State& state) {
    if (sodium_init() < 0) {
        state.SkipWithError("sodium_init failed");
        return;
    }
    const auto chunk = filled(kChunk);
    std::array<std::uint8_t, 32> digest{};
    for (auto _ : state) {
        crypto_generichash(digest.data(), digest.size(), chunk.data(), chunk.size(), nullptr, 0);
        benchmark::DoNotOptimize(digest.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kChunk));
}

void BM_Blake2bHash256OneShot(benchmark::State& state) {
    const auto chunk = filled(kChunk);
    for (auto _ : state) {
        auto digest = tandrel::crypto::Blake2b::hash256(chunk);
        benchmark::DoNotOptimize(digest.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kChunk));
}

} // namespace

// Benchmarks run in the order they are registered, so each raw baseline is reported just before
// the wrappers to be held against it.
BENCHMARK(BM_RawChaChaPolyEncrypt);
BENCHMARK(BM_CipherStateEncryptIntoBuffer);
BENCHMARK(BM_CipherStateEncryptByValue);
BENCHMARK(BM_RawChaChaPolyDecrypt);
BENCHMARK(BM_CipherStateDecryptIntoBuffer);
BENCHMARK(BM_CipherStateDecryptByValue);
BENCHMARK(BM_RawBlake2b256Stream);
BENCHMARK(BM_Blake2b256Stream);
BENCHMARK(BM_RawBlake2b256OneShot);
BENCHMARK(BM_Blake2bHash256OneShot);

BENCHMARK_MAIN();
