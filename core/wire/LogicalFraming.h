#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace tandrel::wire {

// Cuts one encoded message into parts that each fit one encrypted frame, and joins them again.
// The first part begins with the message length as a 4-byte big-endian unsigned integer; parts
// carry no index or flag, the receiver knows the end from the length.
class LogicalFraming {
public:
    static constexpr std::size_t kMaxMessage = 9'437'184; // 9 MiB: an 8 MiB chunk with room for its fields
    static constexpr std::size_t kMaxPart = 65'519;       // one Noise message of 65,535 bytes minus the tag
    static constexpr std::size_t kLengthHeader = 4;
    static constexpr std::size_t kMaxFirstShare = kMaxPart - kLengthHeader;

    // One part: the length header (first part only) followed by a view into the message. It
    // copies nothing; the message must outlive it.
    class Part {
    public:
        std::span<const std::uint8_t> header() const noexcept { return {header_.data(), headerSize_}; }
        std::span<const std::uint8_t> payload() const noexcept { return payload_; }
        std::size_t size() const noexcept { return headerSize_ + payload_.size(); }
        // Writes header and payload into out, which holds at least size() bytes.
        void copyTo(std::span<std::uint8_t> out) const noexcept;
        std::vector<std::uint8_t> bytes() const;

    private:
        friend class LogicalFraming;
        std::array<std::uint8_t, kLengthHeader> header_{};
        std::size_t headerSize_ = 0;
        std::span<const std::uint8_t> payload_;
    };

    // The parts of one message, made one at a time as the caller takes them, so the first frame
    // can leave before the last part is cut.
    class PartSequence {
    public:
        // The next part, or none after the last. The first call refuses a message over
        // kMaxMessage with TOO_LARGE "payload L exceeds 9437184 bytes", before any part exists.
        std::optional<Part> next();

    private:
        friend class LogicalFraming;
        explicit PartSequence(std::span<const std::uint8_t> message) noexcept : message_(message) {}
        std::span<const std::uint8_t> message_;
        std::size_t index_ = 0;
    };

    static PartSequence parts(std::span<const std::uint8_t> message) noexcept { return PartSequence(message); }

    // 1 when length <= kMaxFirstShare, else 1 + ceil((length - kMaxFirstShare) / kMaxPart).
    static std::size_t partCount(std::size_t length) noexcept;

    // The same cut for a message held in pieces: where part `index` (below partCount(length))
    // takes its payload from in the message, as its first byte and its size, and the header the
    // first part carries in front of it.
    static std::pair<std::size_t, std::size_t> payloadRange(std::size_t length, std::size_t index) noexcept;
    static std::array<std::uint8_t, kLengthHeader> lengthHeader(std::size_t length) noexcept;
    // TOO_LARGE "payload L exceeds 9437184 bytes" for a message over kMaxMessage.
    static void checkLength(std::size_t length);

    // A message joined with one range of its bytes held apart in storage of their own (see
    // Assembler::holdApart); without such a range `apart` is empty and `message` is whole.
    struct Joined {
        std::vector<std::uint8_t> message; // the whole length; a range held apart is not written in it
        std::size_t apartAt = 0;
        std::optional<std::vector<std::uint8_t>> apart;
    };

    // Joins the parts of one message. The buffer is allocated once, at the declared length, after
    // that length has been checked against kMaxMessage. A refused part leaves the state as it was.
    class Assembler {
    public:
        Assembler() = default;

        // The whole message when this part completes it; none while more parts are needed. While
        // a range is held apart it never returns the message: `take` does.
        std::optional<std::vector<std::uint8_t>> feed(std::span<const std::uint8_t> part);

        // Room for the next `n` bytes (1 to kMaxPart) of the message being joined, for a caller
        // that writes them in place, such as an opened frame straight into the message: they
        // count as received at once and must be written before the message is taken. Refused as
        // `feed` refuses a part that does not fit, leaving the state as it was; the room stays
        // where it is until the message is taken.
        std::span<std::uint8_t> place(std::size_t n);

        // From here on the bytes [at, at + size) of the message being joined go to `storage`
        // (resized to `size`) instead of the message, so that a decoder can keep them without a
        // copy; what of them was received already moves there. The range must begin within what
        // was received and end within the message, and only one range is held apart.
        void holdApart(std::size_t at, std::size_t size, std::vector<std::uint8_t> storage);

        // The message once every byte of it has been received or placed; none before.
        std::optional<Joined> take();

        bool idle() const noexcept { return !buffer_.has_value(); }
        // Bytes still missing from the message being joined; 0 when idle.
        std::size_t missing() const noexcept { return buffer_ ? length_ - received_ : 0; }
        // The declared length of the message being joined, and its first bytes as received so far.
        std::size_t length() const noexcept { return length_; }
        std::span<const std::uint8_t> received() const noexcept;

        // Hands back a message that `feed` returned once its reader is done with it: the next
        // message is assembled in its storage instead of a fresh allocation.
        void recycle(std::vector<std::uint8_t> spent) noexcept;

    private:
        std::optional<std::vector<std::uint8_t>> start(std::span<const std::uint8_t> part);
        std::vector<std::uint8_t> complete();
        // Writes message bytes from `at` on where they belong: the range held apart or the message.
        void copyIn(std::size_t at, std::span<const std::uint8_t> bytes);

        std::optional<std::vector<std::uint8_t>> buffer_; // the message's storage, at its declared length
        std::vector<std::uint8_t> spare_;                 // storage of a recycled message
        std::size_t length_ = 0;                          // declared length while assembling
        std::size_t received_ = 0;                        // bytes received or placed so far
        std::optional<std::vector<std::uint8_t>> apart_;  // the range held apart, if any
        std::size_t apartAt_ = 0;
        // A room that straddles the end of the range held apart is lent from here; its bytes are
        // put in their places when the message is taken.
        std::vector<std::uint8_t> bridge_;
        std::optional<std::size_t> bridgeAt_;
    };
};

} // namespace tandrel::wire
