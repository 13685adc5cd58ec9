/*
 * Splits a message into size-limited parts and rebuilds it on the other side. When sending,
 * PartSequence steps an index through payloadRange, which computes each slice from the length
 * alone, so no offset is stored. When receiving, the Assembler is idle until start reads the
 * length header and sets up the buffer; feed and place then advance one shared received count. A
 * range held apart diverts some bytes to separate storage, and from then on only take can finish
 * the message. Finishing returns the Assembler to idle, ready for the next header.
 */
#include "wire/LogicalFraming.h"

#include "wire/WireException.h"

#include <algorithm>
#include <string>

namespace tandrel::wire {

void LogicalFraming::Part::copyTo(std::span<std::uint8_t> out) const noexcept {
    std::copy_n(header_.begin(), headerSize_, out.begin());
    std::copy(payload_.begin(), payload_.end(), out.begin() + static_cast<std::ptrdiff_t>(headerSize_));
}

std::vector<std::uint8_t> LogicalFraming::Part::bytes() const {
    std::vector<std::uint8_t> out(size());
    copyTo(out);
    return out;
}

// The index moves on only after the length check has passed, so an oversized message is refused
// again on every call. An empty message still yields one part, the bare 4-byte header, since
// partCount(0) is 1.
std::optional<LogicalFraming::Part> LogicalFraming::PartSequence::next() {
    const std::size_t length = message_.size();
    if (index_ == 0) {
        checkLength(length);
    } else if (index_ >= partCount(length)) {
        return std::nullopt;
    }
    Part part;
    if (index_ == 0) {
        part.header_ = lengthHeader(length);
        part.headerSize_ = kLengthHeader;
    }
    const auto [offset, size] = payloadRange(length, index_++);
    part.payload_ = message_.subspan(offset, size);
    return part;
}

std::size_t LogicalFraming::partCount(std::size_t length) noexcept {
    if (length <= kMaxFirstShare) {
        return 1;
    }
    // Adding kMaxPart - 1 rounds the division up: 65,515 bytes fit in one part, 65,516 need two,
    // and 131,035 (65,515 + 65,519 + 1) need three.
    return 1 + (length - kMaxFirstShare + kMaxPart - 1) / kMaxPart;
}

std::pair<std::size_t, std::size_t> LogicalFraming::payloadRange(std::size_t length, std::size_t index) noexcept {
    if (index == 0) {
        return {0, std::min(length, kMaxFirstShare)};
    }
    // The index must be below partCount(length), or length - offset wraps around. For 65,516
    // bytes, part 1 starts at 65,515 and holds 1 byte.
    const std::size_t offset = kMaxFirstShare + (index - 1) * kMaxPart;
    return {offset, std::min(kMaxPart, length - offset)};
}

std::array<std::uint8_t, LogicalFraming::kLengthHeader> LogicalFraming::lengthHeader(std::size_t length) noexcept {
    std::array<std::uint8_t, kLengthHeader> header{};
    for (std::size_t i = 0; i < kLengthHeader; ++i) {
        // The highest byte goes first, with shifts of 24, 16, 8 and 0: length 65,536 becomes 00 01
        // 00 00. Assembler::start reads it back in the same order.
        header[i] = static_cast<std::uint8_t>(length >> (8 * (kLengthHeader - 1 - i)));
    }
    return header;
}

void LogicalFraming::checkLength(std::size_t length) {
    if (length > kMaxMessage) {
        throw WireException(ErrorCode::TOO_LARGE,
                            "payload " + std::to_string(length) + " exceeds " + std::to_string(kMaxMessage) + " bytes");
    }
}

namespace {

[[noreturn]] void overrun(std::size_t length) {
    throw WireException(ErrorCode::PROTOCOL_ERROR, "part overruns message length " + std::to_string(length));
}

} // namespace

std::optional<std::vector<std::uint8_t>> LogicalFraming::Assembler::feed(std::span<const std::uint8_t> part) {
    const std::size_t n = part.size();
    if (n == 0 || n > kMaxPart) {
        throw WireException(ErrorCode::PROTOCOL_ERROR,
                            "part size " + std::to_string(n) + " outside 1.." + std::to_string(kMaxPart));
    }
    if (!buffer_) {
        return start(part);
    }
    // Neither side can overflow: received_ is at most kMaxMessage and n at most kMaxPart.
    if (received_ + n > length_) {
        overrun(length_);
    }
    copyIn(received_, part);
    received_ += n;
    if (received_ == length_ && !apart_) {
        return complete();
    }
    return std::nullopt;
}

std::span<std::uint8_t> LogicalFraming::Assembler::place(std::size_t n) {
    if (!buffer_) {
        throw WireException(ErrorCode::PROTOCOL_ERROR, "no message to place a part in");
    }
    if (n == 0 || n > kMaxPart) {
        throw WireException(ErrorCode::PROTOCOL_ERROR,
                            "part size " + std::to_string(n) + " outside 1.." + std::to_string(kMaxPart));
    }
    if (received_ + n > length_) {
        overrun(length_);
    }
    // The storage has its full length from the start: earlier rooms never move.
    const std::size_t at = received_;
    received_ += n;
    if (apart_) {
        const std::size_t apartEnd = apartAt_ + apart_->size();
        // With bytes 100 to 149 held apart and 140 received, a room of 20 covers 140 to 159. No
        // single storage holds that run contiguously, so the bridge is lent and split up later.
        if (at < apartEnd && at + n > apartEnd) {
            // The range held apart begins within what was received, so only its end can be
            // straddled, and only once.
            bridge_.resize(n);
            bridgeAt_ = at;
            return bridge_;
        }
        if (at < apartEnd) {
            return std::span(*apart_).subspan(at - apartAt_, n);
        }
    }
    return std::span(*buffer_).subspan(at, n);
}

void LogicalFraming::Assembler::holdApart(std::size_t at, std::size_t size, std::vector<std::uint8_t> storage) {
    // The order of the tests matters: at <= received_ <= length_ is settled before length_ - at is
    // computed, so the subtraction cannot wrap.
    if (!buffer_ || apart_ || at > received_ || size > length_ - at) {
        throw WireException(ErrorCode::PROTOCOL_ERROR, "range held apart does not fit the message");
    }
    storage.resize(size);
    // Range 100 to 149 with 120 bytes received gives min(120, 150) - 100 = 20 bytes to copy. Rooms
    // lent earlier by place must already be filled, because the copy takes what the buffer holds
    // now.
    const std::size_t have = std::min(received_, at + size) - at;
    std::copy_n(buffer_->begin() + static_cast<std::ptrdiff_t>(at), have, storage.begin());
    apart_ = std::move(storage);
    apartAt_ = at;
}

std::optional<LogicalFraming::Joined> LogicalFraming::Assembler::take() {
    if (!buffer_ || received_ != length_) {
        return std::nullopt;
    }
    // This must run while apart_ is still set, because copyIn uses it to decide which bytes belong
    // in the separate storage.
    if (bridgeAt_) {
        copyIn(*bridgeAt_, bridge_);
        bridgeAt_.reset();
    }
    std::optional<Joined> joined(std::in_place);
    if (apart_) {
        joined->apartAt = apartAt_;
        joined->apart.emplace(std::move(*apart_));
        apart_.reset();
        apartAt_ = 0;
    }
    joined->message = complete();
    return joined;
}

std::span<const std::uint8_t> LogicalFraming::Assembler::received() const noexcept {
    if (!buffer_) {
        return {};
    }
    // Stops where the range held apart begins, since later bytes of that range are not in this
    // buffer.
    return std::span<const std::uint8_t>(*buffer_).first(apart_ ? std::min(received_, apartAt_) : received_);
}

void LogicalFraming::Assembler::copyIn(std::size_t at, std::span<const std::uint8_t> bytes) {
    const std::size_t apartEnd = apart_ ? apartAt_ + apart_->size() : 0;
    for (std::size_t i = 0; i < bytes.size();) {
        const std::size_t position = at + i;
        const bool inApart = apart_ && position >= apartAt_ && position < apartEnd;
        // The run up to the next edge of the range held apart.
        std::size_t edge = length_;
        if (apart_ && position < apartAt_) {
            edge = apartAt_;
        } else if (inApart) {
            edge = apartEnd;
        }
        // Each run stays within one storage. Twenty bytes at 140, with 100 to 149 held apart, go
        // as 10 to the separate storage and 10 to the message at 150.
        const std::size_t run = std::min(bytes.size() - i, edge - position);
        const auto target = inApart ? apart_->begin() + static_cast<std::ptrdiff_t>(position - apartAt_)
                                    : buffer_->begin() + static_cast<std::ptrdiff_t>(position);
        std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(i), run, target);
        i += run;
    }
}

std::optional<std::vector<std::uint8_t>> LogicalFraming::Assembler::start(std::span<const std::uint8_t> part) {
    if (part.size() < kLengthHeader) {
        throw WireException(ErrorCode::PROTOCOL_ERROR, "first part shorter than length header");
    }
    std::uint64_t length = 0;
    for (std::size_t i = 0; i < kLengthHeader; ++i) {
        length = (length << 8) | part[i];
    }
    // Checked before anything is allocated: a peer can never make us hold more than one message.
    if (length > kMaxMessage) {
        throw WireException(ErrorCode::TOO_LARGE, "declared length " + std::to_string(length) + " exceeds " +
                                                      std::to_string(kMaxMessage) + " bytes");
    }
    const auto payload = part.subspan(kLengthHeader);
    if (payload.size() > length) {
        overrun(static_cast<std::size_t>(length));
    }
    // All refusals come before this point, so a rejected first part leaves the spare storage and
    // the idle state untouched.
    std::vector<std::uint8_t> buffer = std::move(spare_);
    spare_ = {};
    // Sized once at the declared length and filled in place: at most one allocation, and a
    // recycled message of the same length (the usual chunk) is neither grown nor cleared.
    buffer.resize(static_cast<std::size_t>(length));
    std::copy(payload.begin(), payload.end(), buffer.begin());
    // A message that fits in its first part, including one of length 0, is returned without
    // setting buffer_, so the Assembler stays idle.
    if (payload.size() == length) {
        return buffer;
    }
    buffer_ = std::move(buffer);
    length_ = static_cast<std::size_t>(length);
    received_ = payload.size();
    return std::nullopt;
}

// Only one spare is kept; a second call before the next message starts replaces the first.
void LogicalFraming::Assembler::recycle(std::vector<std::uint8_t> spent) noexcept {
    spare_ = std::move(spent);
}

// Needs buffer_ to be set. Resetting it, rather than leaving it moved-from, is what makes idle()
// true and sends the next part to start.
std::vector<std::uint8_t> LogicalFraming::Assembler::complete() {
    std::vector<std::uint8_t> message = std::move(*buffer_);
    buffer_.reset();
    length_ = 0;
    received_ = 0;
    return message;
}

} // namespace tandrel::wire
