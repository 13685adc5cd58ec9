#include "session/FrameBatches.h"

#include "session/NoiseFrame.h"
#include "session/TransportException.h"
#include "wire/ErrorCode.h"
#include "wire/WireException.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <deque>
#include <exception>
#include <future>
#include <utility>

namespace tandrel::session {
namespace {

using wire::LogicalFraming;

// 16 full frames, about 1 MiB: one write on the sending side, one task on the receiving side.
constexpr std::size_t kFramesPerBatch = 16;
// Threads that seal or open beside the one that writes or reads: enough to carry a full link of
// one core's worth of socket copies, few enough to leave the digests their cores.
constexpr std::size_t kWorkers = 4;

enum class BatchState : int { PENDING, SEALED, FAILED };

// A run of frames read for one opening task, opened in place.
struct OpeningBatch {
    FrameBatches::Buffer bytes;
    std::size_t used = 0;
    std::vector<std::pair<std::size_t, std::size_t>> frames; // offset and length of each sealed frame
    // How many frames opened, and the failure of the next one if any. Declared last: a batch that
    // goes away waits for its task before its bytes do.
    std::future<std::pair<std::size_t, std::exception_ptr>> opened;
};

} // namespace

void FrameBatches::write(TcpSocket& socket, noise::CipherState& sending, std::span<const std::uint8_t> message,
                         std::vector<std::uint8_t>& storage, const std::function<void()>& progressed,
                         const std::stop_token& stop) {
    std::vector<LogicalFraming::Part> parts;
    auto sequence = LogicalFraming::parts(message);
    while (const auto part = sequence.next()) {
        parts.push_back(*part);
    }
    const std::size_t count = parts.size();
    std::vector<std::size_t> offsets(count + 1, 0);
    for (std::size_t i = 0; i < count; ++i) {
        offsets[i + 1] = offsets[i] + kNoiseFrameHeader + sending.encryptedSize(parts[i].size());
    }
    storage.resize(offsets[count]);
    const std::uint64_t firstNonce = sending.reserveNonces(count);
    const std::size_t batches = (count + kFramesPerBatch - 1) / kFramesPerBatch;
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
                for (std::size_t i = batch * kFramesPerBatch; i < std::min(count, (batch + 1) * kFramesPerBatch); ++i) {
                    std::uint8_t* frame = storage.data() + offsets[i];
                    const std::size_t sealed = offsets[i + 1] - offsets[i] - kNoiseFrameHeader;
                    frame[0] = static_cast<std::uint8_t>(sealed >> 8);
                    frame[1] = static_cast<std::uint8_t>(sealed & 0xFF);
                    const std::span<std::uint8_t> body(frame + kNoiseFrameHeader, sealed);
                    parts[i].copyTo(body);
                    sending.encryptAt(firstNonce + i, {}, body.first(parts[i].size()), body);
                }
            } catch (...) {
                failures[batch] = std::current_exception();
                outcome = BatchState::FAILED;
            }
            states[batch].store(outcome);
            states[batch].notify_all();
        }
    };
    std::vector<std::future<void>> sealers;
    try {
        for (std::size_t i = 0; i < std::min(kWorkers, batches); ++i) {
            sealers.push_back(std::async(std::launch::async, seal));
        }
        for (std::size_t batch = 0; batch < batches; ++batch) {
            states[batch].wait(BatchState::PENDING);
            if (states[batch].load() == BatchState::FAILED) {
                std::rethrow_exception(failures[batch]);
            }
            const std::size_t from = offsets[batch * kFramesPerBatch];
            const std::size_t to = offsets[std::min(count, (batch + 1) * kFramesPerBatch)];
            socket.writeFully(std::span<const std::uint8_t>(storage.data() + from, to - from), stop);
            progressed();
        }
    } catch (...) {
        // The sealers take no batch after this one; leaving the scope waits for them.
        nextBatch.store(batches);
        throw;
    }
}

std::vector<std::uint8_t> FrameBatches::readRest(TcpSocket& socket, noise::CipherState& receiving,
                                                 wire::LogicalFraming::Assembler& assembler, std::vector<Buffer>& spare,
                                                 const std::stop_token& stop) {
    const std::size_t missing = assembler.missing();
    std::size_t planned = 0;
    std::optional<std::vector<std::uint8_t>> message;
    std::deque<OpeningBatch> opening;
    OpeningBatch filling;

    const auto launch = [&] {
        if (filling.frames.empty()) {
            return;
        }
        const std::uint64_t firstNonce = receiving.reserveNonces(filling.frames.size());
        std::uint8_t* bytes = filling.bytes.get();
        filling.opened = std::async(std::launch::async, [&receiving, bytes, frames = filling.frames, firstNonce] {
            for (std::size_t k = 0; k < frames.size(); ++k) {
                const std::span<std::uint8_t> frame(bytes + frames[k].first, frames[k].second);
                try {
                    receiving.decryptAt(firstNonce + k, {}, frame, frame);
                } catch (...) {
                    return std::pair<std::size_t, std::exception_ptr>(k, std::current_exception());
                }
            }
            return std::pair<std::size_t, std::exception_ptr>(frames.size(), nullptr);
        });
        opening.push_back(std::move(filling));
        filling = OpeningBatch{};
    };
    const auto settleOldest = [&] {
        OpeningBatch batch = std::move(opening.front());
        opening.pop_front();
        const auto [opened, failure] = batch.opened.get();
        for (std::size_t k = 0; k < opened; ++k) {
            const auto [offset, length] = batch.frames[k];
            const std::span<const std::uint8_t> plaintext(batch.bytes.get() + offset,
                                                          length - noise::CipherState::kTagSize);
            if (auto complete = assembler.feed(plaintext)) {
                message = std::move(complete);
            }
        }
        spare.push_back(std::move(batch.bytes));
        if (failure) {
            std::rethrow_exception(failure);
        }
    };
    const auto settleAll = [&] {
        launch();
        while (!opening.empty()) {
            settleOldest();
        }
    };

    try {
        while (planned < missing) {
            // Whatever was read must have been judged before this side waits for more: a read that
            // the bytes in the socket cannot complete may wait, so everything is settled first.
            if (socket.available() < kNoiseFrameHeader) {
                settleAll();
            }
            std::array<std::uint8_t, kNoiseFrameHeader> header{};
            socket.readFully(header, stop);
            const std::size_t length = (std::size_t{header[0]} << 8) | header[1];
            if (length != 0 && socket.available() < length) {
                settleAll();
            }
            if (length == 0) {
                throw TransportException("empty Noise frame");
            }
            if (!filling.bytes) {
                if (spare.empty()) {
                    // Left uninitialised: every byte used is read from the socket first.
                    filling.bytes.reset(new std::uint8_t[kFramesPerBatch * kMaxNoiseMessage]);
                } else {
                    filling.bytes = std::move(spare.back());
                    spare.pop_back();
                }
            }
            const std::size_t offset = filling.used;
            socket.readFully(std::span<std::uint8_t>(filling.bytes.get() + offset, length), stop);
            filling.used += length;
            filling.frames.emplace_back(offset, length);
            if (length <= noise::CipherState::kTagSize) {
                // It opens to nothing or not at all: judged before anything more is read.
                settleAll();
                continue;
            }
            planned += length - noise::CipherState::kTagSize;
            if (filling.frames.size() == kFramesPerBatch) {
                launch();
            }
            while (opening.size() > kWorkers) {
                settleOldest();
            }
        }
        settleAll();
    } catch (const TransportException&) {
        // The frames read before a failed read come first, as they would one after another.
        const auto failure = std::current_exception();
        settleAll();
        std::rethrow_exception(failure);
    }
    if (!message) {
        throw wire::WireException(wire::ErrorCode::PROTOCOL_ERROR, "message parts ended early");
    }
    return std::move(*message);
}

} // namespace tandrel::session
