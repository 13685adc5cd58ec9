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

std::optional<LogicalFraming::Part> LogicalFraming::PartSequence::next() {
    const std::size_t length = message_.size();
    Part part;
    if (!started_) {
        if (length > kMaxMessage) {
            throw WireException(ErrorCode::TOO_LARGE, "payload " + std::to_string(length) + " exceeds " +
                                                          std::to_string(kMaxMessage) + " bytes");
        }
        started_ = true;
        part.headerSize_ = kLengthHeader;
        for (std::size_t i = 0; i < kLengthHeader; ++i) {
            part.header_[i] = static_cast<std::uint8_t>(length >> (8 * (kLengthHeader - 1 - i)));
        }
        offset_ = std::min(length, kMaxFirstShare);
        part.payload_ = message_.first(offset_);
        return part;
    }
    if (offset_ >= length) {
        return std::nullopt;
    }
    const std::size_t end = std::min(offset_ + kMaxPart, length);
    part.payload_ = message_.subspan(offset_, end - offset_);
    offset_ = end;
    return part;
}

std::size_t LogicalFraming::partCount(std::size_t length) noexcept {
    if (length <= kMaxFirstShare) {
        return 1;
    }
    return 1 + (length - kMaxFirstShare + kMaxPart - 1) / kMaxPart;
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
    if (buffer_->size() + n > length_) {
        overrun(length_);
    }
    buffer_->insert(buffer_->end(), part.begin(), part.end());
    if (buffer_->size() == length_) {
        return complete();
    }
    return std::nullopt;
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
    std::vector<std::uint8_t> buffer = std::move(spare_);
    spare_ = {};
    buffer.clear();
    // Reserved once at the declared length and filled by appending: at most one allocation, no
    // zeroing.
    buffer.reserve(static_cast<std::size_t>(length));
    buffer.insert(buffer.end(), payload.begin(), payload.end());
    if (payload.size() == length) {
        return buffer;
    }
    buffer_ = std::move(buffer);
    length_ = static_cast<std::size_t>(length);
    return std::nullopt;
}

void LogicalFraming::Assembler::recycle(std::vector<std::uint8_t> spent) noexcept {
    spare_ = std::move(spent);
}

std::vector<std::uint8_t> LogicalFraming::Assembler::complete() {
    std::vector<std::uint8_t> message = std::move(*buffer_);
    buffer_.reset();
    length_ = 0;
    return message;
}

} // namespace tandrel::wire
