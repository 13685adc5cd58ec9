#pragma once

#include "noise/CipherState.h"
#include "runtime/WorkerPool.h"
#include "session/TcpSocket.h"
#include "wire/LogicalFraming.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <stop_token>
#include <vector>

// The frames of one large message, sealed or opened on several threads at once. Their nonces
// follow each other and are known before the first frame is touched, so each thread takes a run
// of frames with its own nonces; the bytes on the wire are exactly those of sealing and writing
// frame after frame. Sealed frames leave in batches, one write per batch.
namespace tandrel::session {

class FrameBatches {
public:
    // Storage of one batch of frames, kept by the reading side from one message to the next.
    using Buffer = std::unique_ptr<std::uint8_t[]>;

    // Below this many parts a message is sealed and opened in line: threads would cost more.
    static constexpr std::size_t kMinParts = 8;
    // Threads that seal or open beside the one that writes or reads: enough to carry a full link
    // of one core's worth of socket copies, few enough to leave the digests their cores.
    static constexpr std::size_t kWorkers = 4;

    // Seals every part of the message held in `message`, its pieces in a row (at least kMinParts
    // parts), and writes the frames in order, calling `progressed` after each batch. A part within
    // one piece is sealed straight from it, any other is gathered into its frame first. `storage`
    // is reused across messages. On a failure, no thread of this call is left running.
    static void write(TcpSocket& socket, noise::CipherState& sending, runtime::WorkerPool& workers,
                      std::span<const std::span<const std::uint8_t>> message, std::vector<std::uint8_t>& storage,
                      const std::function<void()>& progressed, const std::stop_token& stop);

    // Reads the frames of the rest of the message `assembler` is joining, opens each straight
    // into its place (in the message, or in the range it holds apart) and returns the message. A
    // frame is never read beyond the message's end, and failures come in the order frame after
    // frame would give them: a frame that fails to open is reported before any later frame or
    // read. Before a read that would wait, every frame read so far has been opened.
    static wire::LogicalFraming::Joined readRest(TcpSocket& socket, noise::CipherState& receiving,
                                                 runtime::WorkerPool& workers,
                                                 wire::LogicalFraming::Assembler& assembler, std::vector<Buffer>& spare,
                                                 const std::stop_token& stop);
};

} // namespace tandrel::session
