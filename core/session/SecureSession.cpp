#include "session/SecureSession.h"

#include "noise/NoiseException.h"
#include "runtime/CancelledError.h"
#include "session/FailureChain.h"
#include "session/FrameBatches.h"
#include "session/HandshakeTimeout.h"
#include "session/NoiseFrame.h"
#include "session/TcpArguments.h"
#include "session/TransportException.h"
#include "wire/Chunk.h"
#include "wire/ChunkFastPath.h"
#include "wire/Error.h"
#include "wire/Hello.h"
#include "wire/HelloAck.h"
#include "wire/KeepAlive.h"
#include "wire/LogicalFraming.h"
#include "wire/MsgCodec.h"
#include "wire/PairAccept.h"
#include "wire/PairRequest.h"
#include "wire/WireException.h"

#include <algorithm>
#include <array>
#include <string>
#include <utility>

namespace tandrel::session {
namespace {

// Room a message other than a chunk leaves for the next. Chunks keep theirs, as the next chunk
// needs it again; a rare large message, such as the request, plan or completion of many entries,
// gives its room back once it is through, so a session keeps no copy of a big manifest's size.
constexpr std::size_t kSpareMessageBytes = 64 * 1024;

void releaseIfLarge(std::vector<std::uint8_t>& buffer) noexcept {
    if (buffer.capacity() > kSpareMessageBytes) {
        std::vector<std::uint8_t>().swap(buffer);
    }
}

bool isTransferControl(const wire::Msg& message) {
    return dynamic_cast<const wire::TransferControl*>(&message) != nullptr;
}

bool isPairingMessage(const wire::Msg& message) {
    return dynamic_cast<const wire::PairRequest*>(&message) != nullptr ||
           dynamic_cast<const wire::PairAccept*>(&message) != nullptr;
}

// Only a chunk's frames are opened in batches. Any other message, however large, is rare and
// opened frame after frame, so that its read holds no batch storage beside it.
bool isChunk(std::span<const std::uint8_t> messageStart) {
    return !messageStart.empty() && messageStart.front() == wire::Chunk::kTypeCode;
}

std::exception_ptr versionOneControl() {
    return std::make_exception_ptr(wire::WireException(wire::ErrorCode::PROTOCOL_ERROR, "v2 control on a v1 session"));
}

} // namespace

SecureSession::SecureSession(std::unique_ptr<TcpSocket> socket, noise::CipherState sending,
                             noise::CipherState receiving, SessionConfig config, bool pairing,
                             std::int32_t protocolVersion)
    : socket_(std::move(socket)), sending_(std::move(sending)), receiving_(std::move(receiving)),
      config_(std::move(config)), pairing_(pairing), protocolVersion_(protocolVersion),
      sentAt_(config_.clock().nowMs()), writeWatch_(config_.clock(), config_.idleMs()),
      revocationTarget_(std::make_shared<RevocationTarget>(this)), sendFrame_(kMaxNoiseMessage),
      scope_([](std::exception_ptr) {
          // The session's tasks catch their own failures; nothing reaches here.
      }) {
    receiveFrame_.reserve(kMaxNoiseMessage);
    writeDeadline_ = scope_.launch([this](std::stop_token stop) {
        writeWatch_.run(stop, [this] { shutdown(std::make_exception_ptr(TransportException("TCP write timed out"))); });
    });
}

SecureSession::~SecureSession() {
    {
        std::lock_guard lock(revocationTarget_->mutex);
        revocationTarget_->session = nullptr;
    }
    try {
        close();
    } catch (const TransportException&) {
        // Closing the socket failed; its descriptor is released either way.
    }
}

void SecureSession::send(const wire::Msg& message, std::stop_token stop) {
    std::lock_guard lock(sendMutex_);
    writeMessage(message, stop);
}

std::shared_ptr<const wire::Msg> SecureSession::receive(std::stop_token stop) {
    std::lock_guard lock(receiveMutex_);
    return readMessage(stop);
}

std::shared_ptr<const wire::Msg> SecureSession::receiveLastWord(std::stop_token stop) {
    std::lock_guard lock(receiveMutex_);
    if (!socketLeft_.load()) {
        throwClosed();
    }
    return readMessage(stop, true);
}

void SecureSession::close() {
    if (const auto closeFailure = shutdown(nullptr)) {
        std::rethrow_exception(closeFailure);
    }
    // A socket left to a read is closed here unless that read still runs; it closes it then.
    if (readers_.load() == 0) {
        closeLeftSocket();
    }
    scope_.close();
    { std::lock_guard lock(sendMutex_); }
    { std::lock_guard lock(receiveMutex_); }
}

wire::MessageChannel::Delivery SecureSession::delivery() noexcept {
    return socket_->delivery();
}

void SecureSession::reject(wire::ErrorCode code, std::exception_ptr cause) {
    TransportException error("protocol rejected: " + std::string(wire::errorCodeName(code)), cause);
    try {
        send(wire::Error(code));
    } catch (const TransportException&) {
        error.addSuppressed(std::current_exception());
    } catch (...) {
        const auto recorded = std::make_exception_ptr(error);
        runtime::attachSuppressed(recorded, shutdown(recorded));
        throw;
    }
    const auto recorded = std::make_exception_ptr(error);
    runtime::attachSuppressed(recorded, shutdown(recorded));
    std::rethrow_exception(recorded);
}

std::exception_ptr SecureSession::awaitClosure(std::stop_token stop) {
    return *closure_.wait(std::move(stop));
}

void SecureSession::bindTrust(const TrustAuthorizer& authorize) {
    const auto target = revocationTarget_;
    auto binding = authorize([target] {
        std::lock_guard lock(target->mutex);
        if (target->session != nullptr) {
            // Runs on the revoking thread; a failure to close the socket is not its concern.
            target->session->shutdown(std::make_exception_ptr(TrustRevoked()));
        }
    });
    {
        std::unique_lock lock(stateMutex_);
        if (authorization_) {
            lock.unlock();
            binding->close();
            throw TransportException("session trust is already bound");
        }
        authorization_ = binding;
        bound_ = binding;
    }
    if (closed_.load()) {
        std::shared_ptr<TrustBinding> late;
        {
            std::lock_guard lock(stateMutex_);
            late.swap(authorization_);
        }
        if (late) {
            late->close();
        }
    }
    ensureOpen();
}

device::DeviceIdentity SecureSession::trustedIdentity() {
    return trustedBinding()->identity();
}

std::int64_t SecureSession::trustedEpoch() {
    // Both from one read of the grant, which a shutdown may release at any moment.
    return trustedBinding()->epoch();
}

std::shared_ptr<TrustBinding> SecureSession::trustedBinding() {
    ensureOpen();
    if (protocolVersion_ != kTransferProtocolVersion) {
        throw TransportException("general transfers require protocol v2");
    }
    const auto binding = boundTrust();
    if (!binding) {
        // A shutdown marks the session closed before it releases the grant: a grant gone since the
        // check above went with the session's end, which is what the caller gets.
        if (closed_.load()) {
            throwClosed();
        }
        throw TrustRevoked();
    }
    return binding;
}

void SecureSession::setConsentTimeout(std::optional<std::int64_t> ms) {
    if (ms) {
        // Compared before adding: a consent time near the 64-bit limit must not overflow the sum.
        socket_->setReadTimeout(*ms > kMaxTimeoutMs - config_.handshakeMs() ? kMaxTimeoutMs
                                                                            : config_.handshakeMs() + *ms);
    } else {
        socket_->setReadTimeout(config_.idleMs());
    }
}

void SecureSession::startKeepAlive() {
    socket_->setReadTimeout(config_.idleMs());
    if (config_.keepAliveMs() <= 0) {
        return;
    }
    std::lock_guard lock(tasksMutex_);
    if (keepAliveStarted_ || closed_.load()) {
        return;
    }
    keepAliveStarted_ = true;
    keepAlive_ = scope_.launch([this](std::stop_token stop) { keepAliveLoop(stop); });
}

void SecureSession::confirmTrustCommitted(bool initiator, std::stop_token stop) {
    socket_->setReadTimeout(config_.handshakeMs());
    try {
        withHandshakeTimeout(config_, std::move(stop),
                             [&](std::stop_token limited) { confirmVersion(initiator, limited); });
    } catch (...) {
        if (!closed_.load()) {
            try {
                socket_->setReadTimeout(config_.idleMs());
            } catch (const TransportException& failure) {
                runtime::attachSuppressed(std::current_exception(), std::make_exception_ptr(failure));
            }
        }
        throw;
    }
    if (!closed_.load()) {
        socket_->setReadTimeout(config_.idleMs());
    }
}

void SecureSession::confirmVersion(bool initiator, const std::stop_token& stop) {
    if (initiator) {
        send(wire::Hello({kTransferProtocolVersion}), stop);
        const auto reply = receive(stop);
        if (const auto* error = dynamic_cast<const wire::Error*>(reply.get())) {
            throw RemoteError(error->code());
        }
        const auto* ack = dynamic_cast<const wire::HelloAck*>(reply.get());
        if (ack == nullptr || ack->version() != kTransferProtocolVersion) {
            reject(wire::ErrorCode::PROTOCOL_ERROR);
        }
        return;
    }
    const auto message = receive(stop);
    const auto* hello = dynamic_cast<const wire::Hello*>(message.get());
    if (hello == nullptr) {
        reject(wire::ErrorCode::PROTOCOL_ERROR);
    }
    const auto& versions = hello->versions();
    if (std::find(versions.begin(), versions.end(), kTransferProtocolVersion) == versions.end()) {
        reject(wire::ErrorCode::NO_COMMON_VERSION);
    }
    send(wire::HelloAck(kTransferProtocolVersion), stop);
}

void SecureSession::ensureOpen() {
    if (!closed_.load()) {
        checkTrust();
        if (!closed_.load()) {
            return;
        }
    }
    throwClosed();
}

void SecureSession::throwClosed() {
    if (const auto failure = recordedFailure()) {
        std::rethrow_exception(failure);
    }
    throw TransportException("session is closed");
}

void SecureSession::ensureDeliverable() {
    if (!closed_.load()) {
        checkTrust();
        if (!closed_.load()) {
            return;
        }
    }
    if (const auto failure = recordedFailure()) {
        try {
            std::rethrow_exception(failure);
        } catch (const TrustRevoked&) {
            throw;
        } catch (...) {
            // Ended some other way: what arrived before the end is still the peer's.
        }
    }
    // Unless the peer's trust was withdrawn as the session ended: a revocation whose callback has
    // not run yet, or one made through another store, recorded nothing here.
    std::shared_ptr<TrustBinding> binding;
    {
        std::lock_guard lock(stateMutex_);
        binding = bound_;
    }
    if (binding && binding->withdrawn()) {
        throw TrustRevoked();
    }
}

void SecureSession::checkTrust() {
    if (const auto binding = boundTrust()) {
        try {
            binding->check();
        } catch (const TrustRevoked&) {
            // The session's own end closes its grant, which then refuses: that refusal is the end,
            // for the caller to report, and recording it would turn a lost peer into a revoked one.
            // A withdrawn trust is a revocation however the session ended meanwhile.
            if (closed_.load() && !binding->withdrawn()) {
                return;
            }
            const auto revoked = std::current_exception();
            runtime::attachSuppressed(revoked, shutdown(revoked));
            throw;
        }
    }
}

void SecureSession::writeMessage(const wire::Msg& message, const std::stop_token& stop) {
    ensureOpen();
    writeWatch_.begin();
    struct EndWrite {
        WriteWatch& watch;
        ~EndWrite() { watch.end(); }
    } endWrite{writeWatch_};
    try {
        if (protocolVersion_ != kTransferProtocolVersion && isTransferControl(message)) {
            std::rethrow_exception(versionOneControl());
        }
        const auto writeBatches = [&](std::span<const std::span<const std::uint8_t>> pieces) {
            FrameBatches::write(
                *socket_, sending_, sendWorkers_, pieces, sendBatch_,
                [this] {
                    sentAt_.store(config_.clock().nowMs());
                    writeWatch_.progressed();
                },
                stop);
        };
        const auto* chunk =
            message.typeCode() == wire::Chunk::kTypeCode ? dynamic_cast<const wire::Chunk*>(&message) : nullptr;
        if (chunk != nullptr && wire::LogicalFraming::partCount(chunk->data().size()) >= FrameBatches::kMinParts) {
            // The payload is sealed straight from the chunk: only the fields around it are encoded.
            wire::encodeChunkAround(*chunk, sendMessage_, sendTail_);
            const std::array<std::span<const std::uint8_t>, 3> pieces{sendMessage_, chunk->data(), sendTail_};
            writeBatches(pieces);
            return;
        }
        // Any other message, however large (a request, plan or completion of many entries), is
        // sealed frame after frame into one frame's room: it is rare and quick to seal, and all its
        // frames sealed at once would hold a second copy of it.
        wire::MsgCodec::instance().encode(message, sendMessage_);
        auto parts = wire::LogicalFraming::parts(sendMessage_);
        while (const auto part = parts.next()) {
            writePart(part->header(), part->payload(), stop);
            writeWatch_.progressed();
        }
        if (chunk == nullptr) {
            releaseIfLarge(sendMessage_);
        }
    } catch (const noise::NoiseException&) {
        std::rethrow_exception(fail("Noise encryption failed", std::current_exception()));
    } catch (const wire::WireException&) {
        std::rethrow_exception(fail("message encoding failed", std::current_exception()));
    } catch (const TransportException&) {
        const auto failure = std::current_exception();
        runtime::attachSuppressed(failure, endAfterFailedWrite(failure));
        throw;
    }
}

std::exception_ptr SecureSession::endAfterFailedWrite(const std::exception_ptr& failure) {
    // What the peer sent before the break (its cancel, before it closed) can still be read in
    // full: a read under way returns by itself once it has, and closes the socket as it leaves.
    // Without one, the socket waits for receiveLastWord or close().
    return shutdown(failure, true);
}

void SecureSession::closeLeftSocket() noexcept {
    if (!socketLeft_.exchange(false)) {
        return;
    }
    try {
        socket_->close();
    } catch (const TransportException&) {
        // The session has ended already; its descriptor is released either way.
    }
}

void SecureSession::writePart(std::span<const std::uint8_t> header, std::span<const std::uint8_t> payload,
                              const std::stop_token& stop) {
    std::size_t size = 0;
    if (header.empty()) {
        size = sending_.encryptWithAd({}, payload, sendFrame_);
    } else {
        // The first part carries the length header in front of its payload: join them in the
        // frame buffer and seal in place.
        std::copy(header.begin(), header.end(), sendFrame_.begin());
        std::copy(payload.begin(), payload.end(), sendFrame_.begin() + static_cast<std::ptrdiff_t>(header.size()));
        size = sending_.encryptWithAd({}, std::span(sendFrame_.data(), header.size() + payload.size()), sendFrame_);
    }
    writeNoiseMessage(*socket_, std::span(sendFrame_.data(), size), stop);
    sentAt_.store(config_.clock().nowMs());
}

std::shared_ptr<const wire::Msg> SecureSession::readMessage(const std::stop_token& stop, bool afterBreak) {
    readers_.fetch_add(1);
    struct Leaving {
        SecureSession& session;
        ~Leaving() {
            session.readers_.fetch_sub(1);
            session.closeLeftSocket();
        }
    } leaving{*this};
    if (!afterBreak) {
        ensureOpen();
    }
    while (true) {
        std::shared_ptr<const wire::Msg> message;
        try {
            std::optional<wire::LogicalFraming::Joined> complete;
            while (!complete) {
                readNoiseMessage(*socket_, receiveFrame_, false, stop);
                const auto size = receiving_.decryptWithAd({}, receiveFrame_, receiveFrame_);
                if (auto whole = assembler_.feed(std::span(receiveFrame_.data(), size))) {
                    complete = wire::LogicalFraming::Joined{std::move(*whole), 0, std::nullopt};
                } else if (assembler_.missing() >= FrameBatches::kMinParts * wire::LogicalFraming::kMaxPart &&
                           isChunk(assembler_.received())) {
                    // A chunk's payload is opened straight into storage the chunk then keeps. The
                    // storage for the next chunk is cleared on a worker meanwhile: a vector cannot
                    // skip the clearing, and this thread would otherwise spend it before each chunk.
                    // It is allocated here, so that it comes from and goes back to the same place
                    // as the chunks' storage always did.
                    if (const auto payload = wire::chunkPayloadAt(assembler_.received(), assembler_.length())) {
                        assembler_.holdApart(payload->first, payload->second,
                                             nextPayload_.valid() ? nextPayload_.get() : std::vector<std::uint8_t>());
                        std::vector<std::uint8_t> next;
                        next.reserve(payload->second);
                        nextPayload_ =
                            receiveWorkers_.submit([next = std::move(next), size = payload->second]() mutable {
                                next.resize(size);
                                return std::move(next);
                            });
                    }
                    complete = FrameBatches::readRest(*socket_, receiving_, receiveWorkers_, assembler_,
                                                      receiveBatches_, stop);
                }
            }
            message = wire::MsgCodec::instance().decode(*complete);
            if (message->typeCode() == wire::Chunk::kTypeCode || complete->message.capacity() <= kSpareMessageBytes) {
                assembler_.recycle(std::move(complete->message));
            }
        } catch (const wire::WireException& refused) {
            reject(refused.code(), std::current_exception());
        } catch (const noise::NoiseException&) {
            std::rethrow_exception(fail("Noise authentication failed", std::current_exception()));
        } catch (const TransportException&) {
            const auto failure = std::current_exception();
            const bool shutBefore = closed_.load();
            runtime::attachSuppressed(failure, shutdown(failure));
            // A read woken by the session's own shutdown (a revoked trust, a failed write) reports
            // why the session was shut down, not the end of stream that the shutdown caused.
            if (const auto recorded = shutBefore ? recordedFailure() : nullptr) {
                std::rethrow_exception(recorded);
            }
            throw;
        }
        // A trust revoked while the message was on its way is caught before it is handed out. A
        // session ended otherwise meanwhile still hands out what arrived whole before its end: a
        // peer's last word, such as its cancel just before it closes, is not lost to a write that
        // failed on that close.
        ensureDeliverable();
        if (protocolVersion_ != kTransferProtocolVersion && isTransferControl(*message)) {
            reject(wire::ErrorCode::PROTOCOL_ERROR, versionOneControl());
        }
        if (!pairing_ && isPairingMessage(*message)) {
            reject(wire::ErrorCode::PROTOCOL_ERROR,
                   std::make_exception_ptr(wire::WireException(wire::ErrorCode::PROTOCOL_ERROR)));
        }
        if (message->typeCode() != wire::KeepAlive::kTypeCode) {
            return message;
        }
    }
}

std::exception_ptr SecureSession::fail(std::string message, std::exception_ptr cause) {
    const auto failure = std::make_exception_ptr(TransportException(std::move(message), cause));
    runtime::attachSuppressed(failure, shutdown(failure));
    return failure;
}

std::exception_ptr SecureSession::shutdown(std::exception_ptr failure, bool leaveSocket) {
    // The closure result is what was recorded when the session closed: a failure recorded later
    // (a receive woken by this very shutdown) changes what later calls throw, not the closure.
    std::exception_ptr outcome;
    {
        std::lock_guard lock(stateMutex_);
        if (failure && !failure_) {
            failure_ = failure;
        }
        if (closed_.exchange(true)) {
            return nullptr;
        }
        outcome = failure_;
    }
    std::exception_ptr closeFailure;
    if (leaveSocket) {
        socketLeft_.store(true);
    } else {
        try {
            socket_->close();
        } catch (const TransportException&) {
            closeFailure = std::current_exception();
        }
    }
    {
        std::lock_guard lock(tasksMutex_);
        keepAlive_.cancel();
        writeDeadline_.cancel();
    }
    std::shared_ptr<TrustBinding> binding;
    {
        std::lock_guard lock(stateMutex_);
        binding.swap(authorization_);
    }
    if (binding) {
        binding->close();
    }
    closure_.complete(outcome);
    return closeFailure;
}

void SecureSession::keepAliveLoop(const std::stop_token& stop) {
    auto& clock = config_.clock();
    const std::int64_t interval = config_.keepAliveMs();
    try {
        while (!stop.stop_requested()) {
            // Subtracting first keeps any interval from overflowing; a clock set back counts as
            // no time elapsed.
            const std::int64_t elapsed = std::max<std::int64_t>(0, clock.nowMs() - sentAt_.load());
            if (elapsed < interval) {
                clock.sleepFor(interval - elapsed, stop);
                continue;
            }
            std::lock_guard lock(sendMutex_);
            ensureOpen();
            // A message written while this loop waited for the lock has moved sentAt.
            if (clock.nowMs() - sentAt_.load() >= interval) {
                writeMessage(*wire::KeepAlive::instance(), stop);
            }
        }
    } catch (const runtime::CancelledError&) {
        // Shutdown stopped the loop.
    } catch (const TransportException&) {
        shutdown(std::current_exception());
    } catch (const std::exception&) {
        shutdown(std::make_exception_ptr(TransportException("keep-alive failed", std::current_exception())));
    }
}

std::exception_ptr SecureSession::recordedFailure() const {
    std::lock_guard lock(stateMutex_);
    return failure_;
}

std::shared_ptr<TrustBinding> SecureSession::boundTrust() const {
    std::lock_guard lock(stateMutex_);
    return authorization_;
}

} // namespace tandrel::session
