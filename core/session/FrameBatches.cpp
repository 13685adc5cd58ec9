#include "session/FrameBatches.h"

#include "session/NoiseFrame.h"
#include "session/TransportException.h"
#include "wire/ErrorCode.h"
#include "wire/WireException.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <deque>
#include <exception>
#include <optional>
#include <utility>

namespace tandrel::session {
namespace {

using wire::LogicalFraming;
constexpr std::size_t kLengthHeader = LogicalFraming::kLengthHeader;

// 16 full frames, about 1 MiB: one write on the sending side.
constexpr std::size_t kFramesPerBatch = 16;
// The first batch of a message on the sending side; each next one is twice as long up to a full one.
constexpr std::size_t kFirstBatch = 2;
// Frames opened by one task on the receiving side: half a batch, so that the frames still being
// opened when a message's last frame has been read are few and spread over the workers.
constexpr std::size_t kFramesPerOpening = 8;
// The storage of one opening batch: its frames and the header of the frame after them.
constexpr std::size_t kOpeningBytes = kFramesPerOpening * kMaxNoiseMessage + kNoiseFrameHeader;
// Near a message's end, tasks take two frames each: the reader waits for every frame of the message
// to be opened, and short tasks spread the last of them over the workers.
constexpr std::size_t kFramesPerTailOpening = 2;

enum class BatchState : int { PENDING, SEALED, FAILED };

// One sealed frame of a batch and where it opens to: straight into the message, or (a frame
// that opens to nothing, refused once it is judged) in place.
struct SealedFrame {
    std::size_t offset;
    std::size_t length;
    std::uint8_t* into;
};

// A run of frames read for one opening task.
struct OpeningBatch {
    FrameBatches::Buffer bytes;
    std::size_t used = 0;
    std::vector<SealedFrame> frames;
    std::optional<std::pair<std::size_t, std::exception_ptr>> openedInLine;
    // How many frames opened, and the failure of the next one if any. Declared last: a batch that
    // goes away waits for its task before its bytes do.
    runtime::WorkerPool::Job<std::pair<std::size_t, std::exception_ptr>> opened;
};

// The bytes of part `index` of the message held in `pieces` (`length` bytes in all): a view into
// the piece that holds all of it, so that it is sealed straight from there, or, for the first part
// with its length header and a part that spans pieces, the bytes gathered at the start of `out`.
std::span<const std::uint8_t> partOf(std::span<const std::span<const std::uint8_t>> pieces, std::size_t length,
                                     std::size_t index, std::span<std::uint8_t> out) {
    std::size_t written = 0;
    if (index == 0) {
        const auto header = LogicalFraming::lengthHeader(length);
        std::copy(header.begin(), header.end(), out.begin());
        written = header.size();
    }
    auto [offset, size] = LogicalFraming::payloadRange(length, index);
    for (const auto& piece : pieces) {
        if (size == 0) {
            break;
        }
        if (offset >= piece.size()) {
            offset -= piece.size();
            continue;
        }
        const std::size_t take = std::min(size, piece.size() - offset);
        if (written == 0 && take == size) {
            return piece.subspan(offset, size);
        }
        std::copy_n(piece.begin() + static_cast<std::ptrdiff_t>(offset), take,
                    out.begin() + static_cast<std::ptrdiff_t>(written));
        written += take;
        size -= take;
        offset = 0;
    }
    return out.first(written);
}

// Opens `frames` of `bytes` with the nonces from `firstNonce` on: how many opened, and the
// failure of the next one if any.
std::pair<std::size_t, std::exception_ptr> openFrames(const noise::CipherState& receiving, std::uint8_t* bytes,
                                                      const std::vector<SealedFrame>& frames,
                                                      std::uint64_t firstNonce) {
    for (std::size_t k = 0; k < frames.size(); ++k) {
        const auto& sealed = frames[k];
        const std::span<std::uint8_t> frame(bytes + sealed.offset, sealed.length);
        const std::span<std::uint8_t> into =
            sealed.into == nullptr ? frame : std::span(sealed.into, sealed.length - noise::CipherState::kTagSize);
        try {
            receiving.decryptAt(firstNonce + k, {}, frame, into);
        } catch (...) {
            return {k, std::current_exception()};
        }
    }
    return {frames.size(), nullptr};
}

} // namespace

void FrameBatches::write(TcpSocket& socket, noise::CipherState& sending, runtime::WorkerPool& workers,
                         std::span<const std::span<const std::uint8_t>> message, std::vector<std::uint8_t>& storage,
                         const std::function<void()>& progressed, const std::stop_token& stop) {
    std::size_t length = 0;
    for (const auto& piece : message) {
        length += piece.size();
    }
    LogicalFraming::checkLength(length);
    const std::size_t count = LogicalFraming::partCount(length);
    std::vector<std::size_t> offsets(count + 1, 0);
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t plain = LogicalFraming::payloadRange(length, i).second + (i == 0 ? kLengthHeader : 0);
        offsets[i + 1] = offsets[i] + kNoiseFrameHeader + sending.encryptedSize(plain);
    }
    storage.resize(offsets[count]);
    const std::uint64_t firstNonce = sending.reserveNonces(count);
    // The first frame of each batch. The first batches are short, so that the first write need
    // not wait for a whole batch to be sealed while the link stands idle.
    std::vector<std::size_t> starts{0};
    for (std::size_t size = kFirstBatch; starts.back() + size < count; size = std::min(size * 2, kFramesPerBatch)) {
        starts.push_back(starts.back() + size);
    }
    starts.push_back(count);
    const std::size_t batches = starts.size() - 1;
    std::vector<std::atomic<BatchState>> states(batches);
    for (auto& state : states) {
        state.store(BatchState::PENDING);
    }
    std::vector<std::exception_ptr> failures(batches);
    std::atomic<std::size_t> nextBatch{0};
    const auto seal = [&] {
        for (;;) {
            const std::size_t batch = nextBatch.fetch_add(1);
            if (batch >= batches) {
                return;
            }
            BatchState outcome = BatchState::SEALED;
            try {
                for (std::size_t i = starts[batch]; i < starts[batch + 1]; ++i) {
                    std::uint8_t* frame = storage.data() + offsets[i];
                    const std::size_t sealed = offsets[i + 1] - offsets[i] - kNoiseFrameHeader;
                    frame[0] = static_cast<std::uint8_t>(sealed >> 8);
                    frame[1] = static_cast<std::uint8_t>(sealed & 0xFF);
                    const std::span<std::uint8_t> body(frame + kNoiseFrameHeader, sealed);
                    sending.encryptAt(firstNonce + i, {}, partOf(message, length, i, body), body);
                }
            } catch (...) {
                failures[batch] = std::current_exception();
                outcome = BatchState::FAILED;
            }
            states[batch].store(outcome);
            states[batch].notify_all();
        }
    };
    std::vector<runtime::WorkerPool::Job<void>> sealers;
    try {
        for (std::size_t i = 0; i < std::min(workers.size(), batches); ++i) {
            sealers.push_back(workers.submit(seal));
        }
        for (std::size_t batch = 0; batch < batches; ++batch) {
            states[batch].wait(BatchState::PENDING);
            if (states[batch].load() == BatchState::FAILED) {
                std::rethrow_exception(failures[batch]);
            }
            const std::size_t from = offsets[starts[batch]];
            const std::size_t to = offsets[starts[batch + 1]];
            socket.writeFully(std::span<const std::uint8_t>(storage.data() + from, to - from), stop);
            progressed();
        }
    } catch (...) {
        // The sealers take no batch after this one; leaving the scope waits for them.
        nextBatch.store(batches);
        throw;
    }
}

wire::LogicalFraming::Joined FrameBatches::readRest(TcpSocket& socket, noise::CipherState& receiving,
                                                    runtime::WorkerPool& workers,
                                                    wire::LogicalFraming::Assembler& assembler,
                                                    std::vector<Buffer>& spare, const std::stop_token& stop) {
    const std::size_t missing = assembler.missing();
    std::size_t planned = 0;
    std::deque<OpeningBatch> opening;
    OpeningBatch filling;

    // Hands the batch being filled to a worker, or with `inLine` opens it on this thread, which
    // would only wait otherwise.
    const auto launch = [&](bool inLine) {
        if (filling.frames.empty()) {
            return;
        }
        const std::uint64_t firstNonce = receiving.reserveNonces(filling.frames.size());
        if (inLine) {
            filling.openedInLine = openFrames(receiving, filling.bytes.get(), filling.frames, firstNonce);
        } else {
            filling.opened = workers.submit([&receiving, bytes = filling.bytes.get(), frames = filling.frames,
                                             firstNonce] { return openFrames(receiving, bytes, frames, firstNonce); });
        }
        opening.push_back(std::move(filling));
        filling = OpeningBatch{};
    };
    const auto settleOldest = [&] {
        OpeningBatch batch = std::move(opening.front());
        opening.pop_front();
        const auto [opened, failure] = batch.openedInLine ? *batch.openedInLine : batch.opened.get();
        for (std::size_t k = 0; k < opened; ++k) {
            const auto& sealed = batch.frames[k];
            if (sealed.into == nullptr) {
                assembler.feed(std::span<const std::uint8_t>(batch.bytes.get() + sealed.offset,
                                                             sealed.length - noise::CipherState::kTagSize));
            }
        }
        spare.push_back(std::move(batch.bytes));
        if (failure) {
            std::rethrow_exception(failure);
        }
    };
    const auto settleAll = [&] {
        launch(true);
        while (!opening.empty()) {
            settleOldest();
        }
    };
    // Whatever was read must have been judged before this side waits for more: what the socket
    // cannot give at once is read only after everything is settled.
    const auto readAll = [&](std::span<std::uint8_t> bytes) {
        const std::size_t now = socket.readNow(bytes);
        if (now < bytes.size()) {
            settleAll();
            socket.readFully(bytes.subspan(now), stop);
        }
    };
    // Takes a whole frame into the batch being filled. One that opens to nothing, not at all or
    // past the message's end is opened and judged before anything more is read, as it would be
    // frame after frame.
    const auto takeFrame = [&](std::size_t offset, std::size_t length) {
        if (length <= noise::CipherState::kTagSize || length - noise::CipherState::kTagSize > assembler.missing()) {
            filling.frames.push_back({offset, length, nullptr});
            settleAll();
            return;
        }
        const std::size_t plain = length - noise::CipherState::kTagSize;
        filling.frames.push_back({offset, length, assembler.place(plain).data()});
        planned += plain;
        const bool tail = missing - planned < workers.size() * kFramesPerOpening * LogicalFraming::kMaxPart;
        if (filling.frames.size() >= (tail ? kFramesPerTailOpening : kFramesPerOpening)) {
            launch(false);
        }
        while (opening.size() > workers.size()) {
            settleOldest();
        }
    };
    const auto ensureStorage = [&] {
        if (filling.bytes) {
            return;
        }
        if (spare.empty()) {
            // Left uninitialised: every byte used is read from the socket first.
            filling.bytes.reset(new std::uint8_t[kOpeningBytes]);
        } else {
            filling.bytes = std::move(spare.back());
            spare.pop_back();
        }
    };

    try {
        // The header of the next frame, when it came with the frame before.
        std::array<std::uint8_t, kNoiseFrameHeader> header{};
        bool headerRead = false;
        while (planned < missing) {
            if (!headerRead) {
                readAll(header);
            }
            headerRead = false;
            const std::size_t length = (std::size_t{header[0]} << 8) | header[1];
            if (length == 0) {
                throw TransportException("empty Noise frame");
            }
            ensureStorage();
            std::size_t offset = filling.used;
            // A frame that leaves part of the message to come is surely followed by another frame
            // of it: that frame's header comes with this one's read.
            const bool followed =
                length > noise::CipherState::kTagSize && length - noise::CipherState::kTagSize < assembler.missing();
            const std::size_t wanted = length + (followed ? kNoiseFrameHeader : 0);
            std::size_t now = socket.readNow(std::span(filling.bytes.get() + offset, wanted));
            if (now < length) {
                // Settling hands the batch's storage on: the part of this frame read so far moves
                // to the storage the frame continues in. (A batch without frames stays where it is.)
                // Settled storage only goes to `spare`, so the part read stays where it is meanwhile.
                const std::uint8_t* part = filling.bytes.get() + offset;
                const bool moves = !filling.frames.empty();
                settleAll();
                ensureStorage();
                if (moves) {
                    offset = filling.used;
                    std::memmove(filling.bytes.get() + offset, part, now);
                }
                socket.readFully(std::span(filling.bytes.get() + offset + now, length - now), stop);
                now = length;
            }
            filling.used += length;
            const std::size_t headerHad = now - length;
            std::copy_n(filling.bytes.get() + offset + length, headerHad, header.begin());
            takeFrame(offset, length);
            if (followed) {
                // The frame is taken, so a wait for the rest of the next header comes after it too.
                readAll(std::span(header).subspan(headerHad));
                headerRead = true;
            }
        }
        settleAll();
    } catch (const TransportException&) {
        // The frames read before a failed read come first, as they would one after another.
        const auto failure = std::current_exception();
        settleAll();
        std::rethrow_exception(failure);
    }
    auto joined = assembler.take();
    if (!joined) {
        throw wire::WireException(wire::ErrorCode::PROTOCOL_ERROR, "message parts ended early");
    }
    return std::move(*joined);
}

} // namespace tandrel::session
