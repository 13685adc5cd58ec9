// Throughput of the data path: 1 GiB of 8 MiB messages through two SecureSessions over loopback
// after a real Noise IK handshake, beside the single-core ChaCha20-Poly1305 opening speed of a
// CipherState, which bounds it (the receiver decrypts every frame).
// Each message is a Chunk of 8 MiB with its digest (129 frames), as a transfer sends them.
#include "crypto/Blake2b.h"
#include "crypto/X25519.h"
#include "noise/CipherState.h"
#include "noise/HandshakeState.h"
#include "session/NoiseFrame.h"
#include "session/SecureSession.h"
#include "session/TcpListener.h"
#include "session/TcpSocket.h"
#include "wire/Chunk.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using namespace tandrel;

// Three benchmarks share these constants, and two of them also share a loopback connection. The
// session benchmark takes two connected sockets, runs the handshake over them and gives each end
// its pair of ciphers. It then times a writer thread against a reader on the main thread. The
// bare-frame benchmark uses the same sockets without handshake or ciphers, while the opening
// benchmark uses a cipher without sockets, so the three rates can be compared.
constexpr std::size_t kMessage = 8 * 1024 * 1024;
constexpr std::size_t kMessagesPerGiB = 128;

struct Sessions {
    std::unique_ptr<session::SecureSession> sender;
    std::unique_ptr<session::SecureSession> receiver;
};

// Both ends of one loopback connection.
std::pair<std::unique_ptr<session::TcpSocket>, std::unique_ptr<session::TcpSocket>> connectLoopback() {
    // Port 0 lets the system pick a free port, which boundPort() then reports to the client.
    auto listener = session::TcpListener::bind("127.0.0.1", 0);
    std::unique_ptr<session::TcpSocket> server;
    std::jthread acceptor([&] { server = listener->accept(); });
    auto client = session::TcpSocket::connect("127.0.0.1", listener->boundPort(), 5'000);
    // The join must come before `server` is used, because the acceptor thread assigns it.
    acceptor.join();
    listener->close();
    return {std::move(client), std::move(server)};
}

// Plays both handshake roles in turn on one thread, so each message must be written before the
// other end reads it. IK needs the responder's static public key in advance, hence its place among
// the initiator's arguments.
Sessions connectSessions() {
    auto [client, server] = connectLoopback();

    const auto initiatorStatic = crypto::X25519::keyPair();
    const auto responderStatic = crypto::X25519::keyPair();
    noise::HandshakeState initiator(noise::Pattern::IK, true, {}, initiatorStatic, responderStatic.publicKey());
    noise::HandshakeState responder(noise::Pattern::IK, false, {}, responderStatic);
    session::writeNoiseMessage(*client, initiator.writeMessage());
    responder.readMessage(session::readNoiseMessage(*server));
    session::writeNoiseMessage(*server, responder.writeMessage());
    initiator.readMessage(session::readNoiseMessage(*client, true));
    auto [initiatorSend, initiatorReceive] = initiator.split();
    // Both ends split into the same two ciphers in the same order, initiator to responder first,
    // so the responder's first one receives.
    auto [responderReceive, responderSend] = responder.split();
    return {std::make_unique<session::SecureSession>(std::move(client), std::move(initiatorSend),
                                                     std::move(initiatorReceive), session::SessionConfig(), false, 2),
            std::make_unique<session::SecureSession>(std::move(server), std::move(responderSend),
                                                     std::move(responderReceive), session::SessionConfig(), false, 2)};
}

void BM_SessionLoopbackGiB(benchmark::State& state) {
    auto sessions = connectSessions();
    std::vector<std::uint8_t> data(kMessage, 0x63);
    // Hashed before `data` is moved into the chunk, which would leave nothing to hash.
    auto digest = crypto::Blake2b::hash256(data);
    const wire::Chunk bulk("entry", 0, std::move(data), std::move(digest));
    for (auto _ : state) {
        // Sending needs a thread of its own: a gibibyte far exceeds the socket buffers, so a lone
        // thread would block in send() before reading. The jthread joins at the end of each
        // iteration.
        std::jthread writer([&] {
            for (std::size_t i = 0; i < kMessagesPerGiB; ++i) {
                sessions.sender->send(bulk);
            }
        });
        for (std::size_t i = 0; i < kMessagesPerGiB; ++i) {
            benchmark::DoNotOptimize(sessions.receiver->receive());
        }
    }
    // Counts message data only: three iterations of 128 x 8 MiB give 3 GiB, without framing or
    // tags.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kMessagesPerGiB * kMessage));
    sessions.sender->close();
    sessions.receiver->close();
}
// Wall time is used because the main thread's CPU time would leave out the writer's work.
BENCHMARK(BM_SessionLoopbackGiB)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// The same gibibyte as bare frames on the loopback socket pair, with no encoding or encryption:
// what this machine's loopback carries at best.
void BM_LoopbackFramesGiB(benchmark::State& state) {
    auto [client, server] = connectLoopback();
    const std::vector<std::uint8_t> frame(session::kMaxNoiseMessage, 0x63);
    // The division rounds down, so slightly less than a gibibyte may be sent; the byte count below
    // uses the real frame total.
    const std::size_t frames = kMessagesPerGiB * kMessage / session::kMaxNoiseMessage;
    std::vector<std::uint8_t> received;
    for (auto _ : state) {
        std::jthread writer([&] {
            for (std::size_t i = 0; i < frames; ++i) {
                session::writeNoiseMessage(*client, frame);
            }
        });
        for (std::size_t i = 0; i < frames; ++i) {
            session::readNoiseMessage(*server, received);
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * frames * frame.size()));
}
BENCHMARK(BM_LoopbackFramesGiB)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// Opening full frames on one core: what the receiving session can reach at best.
void BM_CipherStateOpenFrames(benchmark::State& state) {
    constexpr std::size_t kFrames = 256;
    const std::vector<std::uint8_t> key(32, 0x42);
    const std::vector<std::uint8_t> part(noise::CipherState::kMaxPlaintextSize, 0x63);
    noise::CipherState sealing(key);
    std::vector<std::vector<std::uint8_t>> frames;
    for (std::size_t i = 0; i < kFrames; ++i) {
        frames.push_back(sealing.encryptWithAd({}, part));
    }
    std::vector<std::uint8_t> out(noise::CipherState::kMaxMessageSize);
    for (auto _ : state) {
        // A fresh cipher each iteration restarts the nonce counter at zero, matching the order in
        // which the frames were sealed. A reused one would fail authentication on the second pass.
        noise::CipherState opening(key);
        for (const auto& frame : frames) {
            benchmark::DoNotOptimize(opening.decryptWithAd({}, frame, out));
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kFrames * part.size()));
}
BENCHMARK(BM_CipherStateOpenFrames)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
