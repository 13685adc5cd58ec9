/*
 * Wraps libsodium's C functions so that a failing return code becomes an exception and results
 * come back as vectors, a KeyPair or a SecretKey. Callers check key sizes and initialise the
 * library beforehand, because keys and nonces are passed on as bare pointers without a length. A
 * hash state goes through create, update, finish and release as a raw pointer that its caller
 * owns. The vector forms of encrypt and decrypt allocate the output and leave the work to the span
 * forms.
 */
#include "crypto/SodiumPlatform.h"

#include "crypto/SodiumError.h"
#include "noise/NoiseException.h"
#include "runtime/Failure.h"

#include <sodium.h>

#include <array>
#include <atomic>
#include <exception>
#include <mutex>
#include <utility>

namespace tandrel::crypto {

// libsodium reads and writes keys, nonces and tags by its own constants, so a size that differed
// here would mean access past a buffer. These lines turn such a mismatch into a build error.
static_assert(SodiumPlatform::kKeySize == crypto_aead_chacha20poly1305_ietf_KEYBYTES);
static_assert(SodiumPlatform::kNonceSize == crypto_aead_chacha20poly1305_ietf_NPUBBYTES);
static_assert(SodiumPlatform::kTagSize == crypto_aead_chacha20poly1305_ietf_ABYTES);
static_assert(KeyPair::kKeySize == crypto_kx_PUBLICKEYBYTES && KeyPair::kKeySize == crypto_kx_SECRETKEYBYTES);
static_assert(KeyPair::kKeySize == crypto_scalarmult_BYTES && KeyPair::kKeySize == crypto_scalarmult_SCALARBYTES);

// The header only declares this type, so code including it needs no sodium.h.
struct SodiumPlatform::HashState {
    crypto_generichash_state state;
};

namespace {

// Stored with release and loaded with acquire, so a thread that reads true also sees everything
// sodium_init wrote.
std::atomic<bool> libraryInitialized{false};

} // namespace

void SodiumPlatform::initialize() {
    // Threads that arrive together wait until the first has run the lambda. The lambda does not
    // throw when sodium_init fails, so call_once counts that attempt as done: there is no retry,
    // and later calls end in the exception below.
    static std::once_flag once;
    // sodium_init answers 1 when the library was already initialised by someone else.
    std::call_once(once, [] {
        if (sodium_init() >= 0) {
            libraryInitialized.store(true, std::memory_order_release);
        }
    });
    if (!initialized()) {
        throw runtime::StateError("Check failed.");
    }
}

bool SodiumPlatform::initialized() noexcept {
    return libraryInitialized.load(std::memory_order_acquire);
}

std::vector<std::uint8_t> SodiumPlatform::randomBytes(std::size_t count) {
    std::vector<std::uint8_t> bytes(count);
    // randombytes_buf takes no null buffer, which an empty vector may have.
    if (count > 0) {
        randombytes_buf(bytes.data(), bytes.size());
    }
    return bytes;
}

void SodiumPlatform::wipe(std::span<std::uint8_t> bytes) noexcept {
    sodium_memzero(bytes.data(), bytes.size());
}

KeyPair SodiumPlatform::keyPair() {
    std::vector<std::uint8_t> publicKey(crypto_kx_PUBLICKEYBYTES);
    std::vector<std::uint8_t> secretKey(crypto_kx_SECRETKEYBYTES);
    if (crypto_kx_keypair(publicKey.data(), secretKey.data()) != 0) {
        throw SodiumError("crypto_kx_keypair failed");
    }
    // Moving hands over the buffer itself, and KeyPair's constructor wipes it after copying the
    // secret into a SecretKey. Passing a copy would leave the secret in freed heap memory.
    return KeyPair(std::move(publicKey), std::move(secretKey));
}

SecretKey SodiumPlatform::scalarMult(std::span<const std::uint8_t> privateKey,
                                     std::span<const std::uint8_t> publicKey) {
    return nativeScalarMult(privateKey, publicKey);
}

SecretKey nativeScalarMult(std::span<const std::uint8_t> privateKey, std::span<const std::uint8_t> publicKey) {
    std::array<std::uint8_t, crypto_scalarmult_BYTES> shared{};
    const int refused = crypto_scalarmult(shared.data(), privateKey.data(), publicKey.data());
    // The result is moved under a wiping owner and the stack buffer zeroed before the return code
    // is examined, so the refusal path leaves no secret bytes in shared either.
    SecretKey held(shared);
    sodium_memzero(shared.data(), shared.size());
    if (refused != 0) {
        throw noise::NoiseException("invalid X25519 public key");
    }
    return held;
}

std::vector<std::uint8_t> SodiumPlatform::hash(std::span<const std::uint8_t> data, std::size_t outputLength) {
    std::vector<std::uint8_t> digest(outputLength);
    // The null key of length 0 selects unkeyed hashing. libsodium refuses an output length of 0 or
    // above 64, which ends in the SodiumError.
    if (crypto_generichash(digest.data(), digest.size(), data.data(), data.size(), nullptr, 0) != 0) {
        throw SodiumError("crypto_generichash failed");
    }
    return digest;
}

SodiumPlatform::HashState* SodiumPlatform::createHashState() {
    auto* state = new HashState;
    // The digest length is fixed at this point, and finishHashState has to ask for the same
    // kStreamDigestSize.
    if (crypto_generichash_init(&state->state, nullptr, 0, kStreamDigestSize) != 0) {
        // Nobody owns the state yet, so it is freed by hand before the throw.
        delete state;
        throw SodiumError("crypto_generichash_init failed");
    }
    return state;
}

void SodiumPlatform::updateHashState(HashState& state, std::span<const std::uint8_t> data) {
    if (crypto_generichash_update(&state.state, data.data(), data.size()) != 0) {
        throw SodiumError("crypto_generichash_update failed");
    }
}

// Uses the state up: afterwards it may only be released. To go on hashing, take a copy with
// copyHashState first and finish that.
std::vector<std::uint8_t> SodiumPlatform::finishHashState(HashState& state) {
    std::vector<std::uint8_t> digest(kStreamDigestSize);
    if (crypto_generichash_final(&state.state, digest.data(), digest.size()) != 0) {
        throw SodiumError("crypto_generichash_final failed");
    }
    return digest;
}

SodiumPlatform::HashState* SodiumPlatform::copyHashState(const HashState& state) {
    // The state is plain data: a copy goes on from the same bytes on its own.
    return new HashState(state);
}

void SodiumPlatform::releaseHashState(HashState* state) noexcept {
    // Null is accepted, so closing a stream twice or destroying a moved-from one does nothing.
    if (state != nullptr) {
        // The state buffers recent input, so it is zeroed before its memory returns to the heap.
        sodium_memzero(state, sizeof *state);
        delete state;
    }
}

std::vector<std::uint8_t> SodiumPlatform::encrypt(std::span<const std::uint8_t> key, const Nonce& nonce,
                                                  std::span<const std::uint8_t> ad,
                                                  std::span<const std::uint8_t> plaintext) {
    // 100 bytes of plaintext need 116 bytes here. The span form fills the vector exactly, so its
    // returned count can be ignored.
    std::vector<std::uint8_t> ciphertext(plaintext.size() + kTagSize);
    encrypt(key, nonce, ad, plaintext, ciphertext);
    return ciphertext;
}

std::size_t SodiumPlatform::encrypt(std::span<const std::uint8_t> key, const Nonce& nonce,
                                    std::span<const std::uint8_t> ad, std::span<const std::uint8_t> plaintext,
                                    std::span<std::uint8_t> out) {
    unsigned long long written = 0;
    // The null argument is libsodium's secret nonce, which this cipher does not use.
    if (crypto_aead_chacha20poly1305_ietf_encrypt(out.data(), &written, plaintext.data(), plaintext.size(), ad.data(),
                                                  ad.size(), nullptr, nonce.data(), key.data()) != 0) {
        throw SodiumError("crypto_aead_chacha20poly1305_ietf_encrypt failed");
    }
    return static_cast<std::size_t>(written);
}

std::vector<std::uint8_t> SodiumPlatform::decrypt(std::span<const std::uint8_t> key, const Nonce& nonce,
                                                  std::span<const std::uint8_t> ad,
                                                  std::span<const std::uint8_t> ciphertext) {
    // The subtraction is unsigned, so the ciphertext must hold its tag: 116 bytes give 100, and 16
    // give an empty vector. When the span form throws, the vector is dropped and the caller gets
    // no plaintext.
    std::vector<std::uint8_t> plaintext(ciphertext.size() - kTagSize);
    decrypt(key, nonce, ad, ciphertext, plaintext);
    return plaintext;
}

std::size_t SodiumPlatform::decrypt(std::span<const std::uint8_t> key, const Nonce& nonce,
                                    std::span<const std::uint8_t> ad, std::span<const std::uint8_t> ciphertext,
                                    std::span<std::uint8_t> out) {
    unsigned long long written = 0;
    // With a ciphertext that holds its tag, libsodium's only refusal is a tag that does not verify.
    if (crypto_aead_chacha20poly1305_ietf_decrypt(out.data(), &written, nullptr, ciphertext.data(), ciphertext.size(),
                                                  ad.data(), ad.size(), nonce.data(), key.data()) != 0) {
        // A refused tag becomes a NoiseException with the SodiumError as its cause, whereas a
        // failure in encrypt or hashing throws SodiumError directly.
        throw noise::NoiseException(
            "ChaChaPoly authentication failed",
            std::make_exception_ptr(SodiumError("crypto_aead_chacha20poly1305_ietf_decrypt failed")));
    }
    return static_cast<std::size_t>(written);
}

} // namespace tandrel::crypto
