#pragma once

#include "device/DeviceIdentity.h"
#include "noise/CipherState.h"
#include "runtime/OneShot.h"
#include "runtime/Scope.h"
#include "session/FrameBatches.h"
#include "session/SessionConfig.h"
#include "session/TcpSocket.h"
#include "session/TrustBinding.h"
#include "session/WriteWatch.h"
#include "wire/ErrorCode.h"
#include "wire/LogicalFraming.h"
#include "wire/MessageChannel.h"
#include "wire/Msg.h"

#include <atomic>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <vector>

// The encrypted, authenticated message channel to one peer over one TCP connection, made once
// a Noise handshake has completed. Each message is encoded once, cut into logical parts, and
// each part is encrypted into one Noise frame; the receiver joins the decrypted parts again.
//
// Sends are serialised by one mutex and receives by another, so one send and one receive may
// run at once. The session records the first failure that ends it; every later operation fails
// with that same failure object, a cleanly closed session with "session is closed". Shutdown can
// start on any thread (a send or receive, the keep-alive loop, the write deadline, a revoked
// trust authorization) and shuts the socket down at once, so every blocked call returns.
namespace tandrel::session {

class SecureSession : public wire::MessageChannel {
public:
    // The protocol version that general transfers and their control messages need.
    static constexpr std::int32_t kTransferProtocolVersion = 2;

    // Owns the socket from now on. `sending` and `receiving` go on from whatever nonce they have.
    SecureSession(std::unique_ptr<TcpSocket> socket, noise::CipherState sending, noise::CipherState receiving,
                  SessionConfig config, bool pairing, std::int32_t protocolVersion);
    SecureSession(const SecureSession&) = delete;
    SecureSession& operator=(const SecureSession&) = delete;
    // Closes; a failure to close the socket is of no use to anyone at this point.
    ~SecureSession();

    std::int32_t protocolVersion() const noexcept { return protocolVersion_; }

    // Returns once every frame of the message is written. A triggered stop token ends a blocked
    // write with CancelledError and leaves the socket shut down.
    void send(const wire::Msg& message, std::stop_token stop = {}) override;

    // The peer's next message other than KeepAlive; a peer's Error is returned like any other.
    std::shared_ptr<const wire::Msg> receive(std::stop_token stop = {}) override;

    // After a write that failed with no read under way, the socket is kept for this one read of
    // what arrived before the break; the socket is closed as it returns.
    std::shared_ptr<const wire::Msg> receiveLastWord(std::stop_token stop = {}) override;

    // Ends the session cleanly and waits, not cancellably, until the keep-alive loop, the write
    // deadline and any send or receive under way have left. Idempotent.
    void close() override;

    // What the peer's TCP acknowledged of the bytes written on this connection.
    Delivery delivery() noexcept override;

    // Sends Error with the code alone (the reason stays local), shuts down and throws
    // "protocol rejected: " + the code's name, with `cause` as its cause.
    [[noreturn]] void reject(wire::ErrorCode code, std::exception_ptr cause = nullptr);

    // Once the session has ended: the failure that ended it, or null after a clean close.
    std::exception_ptr awaitClosure(std::stop_token stop = {});

    // Binds the session to a trust authorization for its peer: revoking it shuts the session
    // down with TrustRevoked at once, and every check re-reads it. A second binding fails with
    // "session trust is already bound" and the first stays.
    void bindTrust(const TrustAuthorizer& authorize);
    // The bound peer and its trust epoch. A session that has ended fails as it ended (its recorded
    // failure, or "session is closed"), whenever the end comes during the call; TrustRevoked means
    // a revoked trust, or none bound.
    device::DeviceIdentity trustedIdentity();
    std::int64_t trustedEpoch();

    // While a transfer waits for a user's decision: the read time-out becomes handshakeMs + ms
    // (at most 2,147,483,647); with no value it returns to idleMs.
    void setConsentTimeout(std::optional<std::int64_t> ms);

    // Sets the idle read time-out and starts the keep-alive loop (unless keepAliveMs <= 0 or it
    // runs already).
    void startKeepAlive();

    // The protocol-version exchange that ends a first connection, under the handshake limit:
    // the initiator sends Hello {2} and expects HelloAck 2, the other side answers a Hello that
    // offers 2.
    void confirmTrustCommitted(bool initiator, std::stop_token stop = {});

private:
    // Lets the store's revocation callback reach the session for as long as it exists.
    struct RevocationTarget {
        explicit RevocationTarget(SecureSession* owner) : session(owner) {}
        std::mutex mutex;
        SecureSession* session;
    };

    void ensureOpen();
    // Throws what ended the session, or "session is closed" after a clean close.
    [[noreturn]] void throwClosed();
    // After a message was read whole: fails only when the peer's trust was revoked meanwhile,
    // also when the session has ended.
    void ensureDeliverable();
    // Throws TrustRevoked, and shuts the session down with it, when the bound trust no longer
    // holds; returns when the session has ended meanwhile with its trust not withdrawn, for the
    // caller to report that end.
    void checkTrust();
    std::shared_ptr<TrustBinding> trustedBinding();
    void writeMessage(const wire::Msg& message, const std::stop_token& stop);
    void writePart(std::span<const std::uint8_t> header, std::span<const std::uint8_t> payload,
                   const std::stop_token& stop);
    // `afterBreak`: the last word, read from a socket a failed write left.
    std::shared_ptr<const wire::Msg> readMessage(const std::stop_token& stop, bool afterBreak = false);
    std::exception_ptr fail(std::string message, std::exception_ptr cause);
    // Returns the failure of closing the socket, if any, for the caller to throw or attach.
    std::exception_ptr shutdown(std::exception_ptr failure, bool leaveSocket = false);
    // Shuts down after a write failed, leaving the socket to the read under way until it leaves,
    // or else to receiveLastWord or close().
    std::exception_ptr endAfterFailedWrite(const std::exception_ptr& failure);
    void closeLeftSocket() noexcept;
    void keepAliveLoop(const std::stop_token& stop);
    void confirmVersion(bool initiator, const std::stop_token& stop);
    std::exception_ptr recordedFailure() const;
    std::shared_ptr<TrustBinding> boundTrust() const;

    const std::unique_ptr<TcpSocket> socket_;
    noise::CipherState sending_;
    noise::CipherState receiving_;
    const SessionConfig config_;
    const bool pairing_;
    const std::int32_t protocolVersion_;

    std::mutex sendMutex_;
    std::mutex receiveMutex_;
    std::atomic<bool> closed_{false};
    // Shut down with the socket left open for the read then under way, which closes it.
    std::atomic<bool> socketLeft_{false};
    std::atomic<int> readers_{0};   // reads under way, which close a socket left to them
    mutable std::mutex stateMutex_; // guards failure_, authorization_ and bound_; closed_ is set under it
    std::exception_ptr failure_;
    std::shared_ptr<TrustBinding> authorization_;
    // The grant bound, kept past the session's end, when authorization_ lets it go: a message read
    // whole as its trust was withdrawn is refused also when the session ended meanwhile.
    std::shared_ptr<TrustBinding> bound_;
    runtime::OneShot<std::exception_ptr> closure_;
    std::atomic<std::int64_t> sentAt_;
    WriteWatch writeWatch_;
    std::shared_ptr<RevocationTarget> revocationTarget_;

    // Frame buffers reused by every message: no allocation per frame once running.
    std::vector<std::uint8_t> sendFrame_;    // guarded by sendMutex_
    std::vector<std::uint8_t> receiveFrame_; // guarded by receiveMutex_
    // Message storage kept across messages, so 8 MiB chunks cost no allocation each.
    std::vector<std::uint8_t> sendMessage_;            // guarded by sendMutex_
    std::vector<std::uint8_t> sendBatch_;              // guarded by sendMutex_; the sealed frames of a large message
    std::vector<std::uint8_t> sendTail_;               // guarded by sendMutex_; a large chunk's fields after its data
    wire::LogicalFraming::Assembler assembler_;        // guarded by receiveMutex_; a failed read ends the session
    std::vector<FrameBatches::Buffer> receiveBatches_; // guarded by receiveMutex_
    // Threads that seal or open the frames of a large message, one set for each way, started by
    // the first such message; after the buffers their tasks work on, so they stop first.
    runtime::WorkerPool sendWorkers_{FrameBatches::kWorkers};
    runtime::WorkerPool receiveWorkers_{FrameBatches::kWorkers};
    // Storage for the next chunk's payload, cleared on a worker while this one is read, so that
    // the reading thread does not clear 8 MiB before each chunk. Guarded by receiveMutex_.
    runtime::WorkerPool::Job<std::vector<std::uint8_t>> nextPayload_;

    std::mutex tasksMutex_; // orders launching against shutdown's cancelling
    runtime::Task keepAlive_;
    runtime::Task writeDeadline_;
    bool keepAliveStarted_ = false;
    runtime::Scope scope_; // last: its tasks use everything above
};

} // namespace tandrel::session
