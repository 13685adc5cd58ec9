/*
 * Checks that a message cut into parts of at most 65,519 bytes comes back whole from the
 * assembler. The first part opens with a four-byte length, which tells the assembler how much to
 * expect; later parts are bare message bytes. Parts enter either through feed(), which returns the
 * message once it is complete, or through place(), which lends room to write into and leaves the
 * result to take(). Finished buffers can go back through recycle(), and holdApart() directs one
 * range of the message into a separate buffer.
 */
#include "wire/LogicalFraming.h"

#include "WireTestSupport.h"

#include <gtest/gtest.h>

#include <numeric>

namespace tandrel::wire {
namespace {

using test::bytesOf;
using test::concat;

// The pattern i * 7 repeats every 256 bytes, so the added i >> 16 makes blocks 64 KiB apart
// differ: byte 0 is 0 and byte 65,536 is 1. A part joined at an offset wrong by 64 KiB would
// therefore show.
std::vector<std::uint8_t> messageOf(std::size_t length) {
    std::vector<std::uint8_t> message(length);
    for (std::size_t i = 0; i < length; ++i) {
        message[i] = static_cast<std::uint8_t>(i * 7 + (i >> 16));
    }
    return message;
}

// Draws parts until next() gives none and keeps each with its header in front of its payload, the
// form in which feed() takes them.
std::vector<std::vector<std::uint8_t>> allParts(std::span<const std::uint8_t> message) {
    std::vector<std::vector<std::uint8_t>> parts;
    auto sequence = LogicalFraming::parts(message);
    // Bounded: a message of at most 9 MiB has at most 145 parts.
    for (int i = 0; i <= 200; ++i) {
        auto part = sequence.next();
        if (!part) {
            return parts;
        }
        parts.push_back(part->bytes());
    }
    ADD_FAILURE() << "the part sequence does not end";
    return parts;
}

TEST(LogicalFraming, CutsMessagesIntoPartsThatFitOneFrame) {
    struct Row {
        std::size_t length;
        std::size_t parts;
        std::size_t firstPart;
        std::size_t lastPart;
    };
    // The first part has 65,519 - 4 = 65,515 bytes for the message, so one byte more spills into a
    // second part. An exactly filled last part is not followed by an empty one. The largest
    // message, 9,437,184 bytes, takes 65,515, then 143 full parts, then 2,452 bytes: 145 parts in
    // all.
    const Row rows[] = {
        {0, 1, 4, 4},
        {1, 1, 5, 5},
        {65'515, 1, 65'519, 65'519},
        {65'516, 2, 65'519, 1},
        {65'519, 2, 65'519, 4},
        {65'515 + 65'519, 2, 65'519, 65'519},
        {8'388'608 + 90, 129, 65'519, 8'388'698 - 65'515 - 127 * 65'519},
        {9'437'184, 145, 65'519, 2'452},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.length);
        const auto message = messageOf(row.length);
        const auto parts = allParts(message);
        // Has to stop the test on a wrong count, since front() and back() below need at least one
        // part.
        ASSERT_EQ(parts.size(), row.parts);
        EXPECT_EQ(LogicalFraming::partCount(row.length), row.parts);
        EXPECT_EQ(parts.front().size(), row.firstPart);
        EXPECT_EQ(parts.back().size(), row.lastPart);
        for (const auto& part : parts) {
            EXPECT_LE(part.size(), LogicalFraming::kMaxPart);
        }
        // The length header, then the message bytes in order, with no header in later parts.
        const auto length = static_cast<std::uint32_t>(row.length);
        // The length is big-endian and counts the message without the header: 65,516 gives 00 00
        // FF EC.
        EXPECT_EQ(
            std::vector<std::uint8_t>(parts.front().begin(), parts.front().begin() + 4),
            (std::vector<std::uint8_t>{static_cast<std::uint8_t>(length >> 24), static_cast<std::uint8_t>(length >> 16),
                                       static_cast<std::uint8_t>(length >> 8), static_cast<std::uint8_t>(length)}));
        std::vector<std::uint8_t> joined(parts.front().begin() + 4, parts.front().end());
        for (std::size_t i = 1; i < parts.size(); ++i) {
            joined.insert(joined.end(), parts[i].begin(), parts[i].end());
        }
        EXPECT_EQ(joined, message);
    }
}

TEST(LogicalFraming, MakesPartsLazilyAsViewsIntoTheMessage) {
    const auto message = messageOf(3 * LogicalFraming::kMaxPart);
    auto sequence = LogicalFraming::parts(message);
    const auto first = sequence.next();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->header().size(), 4u);
    // Equal addresses prove that the payload is not a copy, so the message must outlive the
    // sequence and its parts. The second payload starts 65,515 bytes in, after the share of the
    // first part.
    EXPECT_EQ(first->payload().data(), message.data());
    const auto second = sequence.next();
    ASSERT_TRUE(second);
    EXPECT_TRUE(second->header().empty());
    EXPECT_EQ(second->payload().data(), message.data() + LogicalFraming::kMaxFirstShare);
}

TEST(LogicalFraming, RefusesATooLargeMessageWhenTheFirstPartIsTaken) {
    const std::vector<std::uint8_t> message(9'437'185);
    auto sequence = LogicalFraming::parts(message); // nothing checked or cut yet
    // Only next() runs inside the lambda; had parts() thrown above, the exception would have
    // escaped and failed the test.
    const auto failure = test::wireFailureOf([&] { sequence.next(); });
    EXPECT_EQ(failure.code(), ErrorCode::TOO_LARGE);
    EXPECT_EQ(failure.message(), "payload 9437185 exceeds 9437184 bytes");
}

TEST(LogicalFramingAssembler, JoinsThePartsOfEachMessageInTurn) {
    // One assembler serves all the lengths, the largest first, so state left over from a finished
    // message would spoil the next.
    LogicalFraming::Assembler assembler;
    for (const std::size_t length : {9'437'184u, 0u, 65'516u, 10u, 65'519u}) {
        SCOPED_TRACE(length);
        const auto message = messageOf(length);
        const auto parts = allParts(message);
        // Feeds all but the last part. Writing i + 1 on the left avoids subtracting from an
        // unsigned size, and a message of one part skips the loop.
        for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
            EXPECT_FALSE(assembler.feed(parts[i]));
            EXPECT_FALSE(assembler.idle());
        }
        const auto whole = assembler.feed(parts.back());
        ASSERT_TRUE(whole);
        EXPECT_EQ(*whole, message);
        EXPECT_TRUE(assembler.idle());
    }
}

TEST(LogicalFramingAssembler, ReusesTheStorageOfARecycledMessageWithoutItsOldBytes) {
    LogicalFraming::Assembler assembler;
    const std::uint8_t* storage = nullptr;
    // Large, then smaller, then larger again: stale bytes of an earlier message never show.
    for (const std::size_t length : {200'000u, 5u, 70'000u, 200'000u}) {
        SCOPED_TRACE(length);
        const auto message = messageOf(length);
        std::optional<std::vector<std::uint8_t>> whole;
        for (const auto& part : allParts(message)) {
            whole = assembler.feed(part);
        }
        ASSERT_TRUE(whole);
        EXPECT_EQ(*whole, message);
        // Skipped on the first round, when there is no earlier address. On the last round the
        // buffer has also served 5 and 70,000 bytes, so its capacity must have survived the
        // shorter messages. The old pointer is compared, not read through.
        if (length == 200'000u && storage != nullptr) {
            EXPECT_EQ(whole->data(), storage) << "a recycled buffer large enough is used again";
        }
        if (length == 200'000u) {
            storage = whole->data();
        }
        assembler.recycle(std::move(*whole));
    }
}

TEST(LogicalFramingAssembler, RefusesBadPartsAndKeepsWhatItHad) {
    const std::vector<std::uint8_t> fivePayload = concat({bytesOf("00 00 00 0A"), bytesOf("01 02 03 04 05")});
    struct Row {
        const char* name;
        bool assembling; // a first part declaring 10 and carrying 5 was fed before
        std::vector<std::uint8_t> part;
        ErrorCode code;
        std::string message;
    };
    // Limits are tried one step past the edge: 65,520 bytes for a part, and 00 90 00 01, which is
    // 9,437,185, for a declared length. In the last case 5 bytes received plus 6 more make 11, one
    // over the declared 10.
    const std::vector<Row> rows = {
        {"empty, idle", false, {}, ErrorCode::PROTOCOL_ERROR, "part size 0 outside 1..65519"},
        {"empty, assembling", true, {}, ErrorCode::PROTOCOL_ERROR, "part size 0 outside 1..65519"},
        {"65520 bytes, idle", false, std::vector<std::uint8_t>(65'520), ErrorCode::PROTOCOL_ERROR,
         "part size 65520 outside 1..65519"},
        {"65520 bytes, assembling", true, std::vector<std::uint8_t>(65'520), ErrorCode::PROTOCOL_ERROR,
         "part size 65520 outside 1..65519"},
        {"first part of 3 bytes", false, bytesOf("00 00 00"), ErrorCode::PROTOCOL_ERROR,
         "first part shorter than length header"},
        {"declares 9437185", false, bytesOf("00 90 00 01"), ErrorCode::TOO_LARGE,
         "declared length 9437185 exceeds 9437184 bytes"},
        {"declares 2^32-1", false, bytesOf("FF FF FF FF 00"), ErrorCode::TOO_LARGE,
         "declared length 4294967295 exceeds 9437184 bytes"},
        {"declares 10, carries 11", false, concat({bytesOf("00 00 00 0A"), std::vector<std::uint8_t>(11)}),
         ErrorCode::PROTOCOL_ERROR, "part overruns message length 10"},
        {"declares 0, carries 1", false, bytesOf("00 00 00 00 00"), ErrorCode::PROTOCOL_ERROR,
         "part overruns message length 0"},
        {"later part passes the length", true, std::vector<std::uint8_t>(6), ErrorCode::PROTOCOL_ERROR,
         "part overruns message length 10"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        LogicalFraming::Assembler assembler;
        if (row.assembling) {
            ASSERT_FALSE(assembler.feed(fivePayload));
        }
        const auto failure = test::wireFailureOf([&] { assembler.feed(row.part); });
        EXPECT_EQ(failure.code(), row.code);
        EXPECT_EQ(failure.message(), row.message);
        EXPECT_EQ(failure.cause(), nullptr);
        // A refusal must not change the state: an idle assembler stays idle and a started message
        // stays open.
        EXPECT_EQ(assembler.idle(), !row.assembling);
        if (row.assembling) {
            // The missing five bytes still complete the message, which shows that the refused part
            // neither counted nor left bytes behind.
            const auto whole = assembler.feed(bytesOf("06 07 08 09 0A"));
            ASSERT_TRUE(whole);
            EXPECT_EQ(*whole, bytesOf("01 02 03 04 05 06 07 08 09 0A"));
        }
    }
}

// Parts written in place (as frames are opened straight into the message) and parts fed join
// into the same message, however the sizes fall; a room past the end is refused like a part.
TEST(LogicalFramingAssembler, PlacedAndFedPartsJoinIntoTheSameMessage) {
    const auto message = messageOf(200'000);
    LogicalFraming::Assembler assembler;
    // Until a first part has declared a length there is nothing to place into.
    const auto refused = test::wireFailureOf([&] { assembler.place(10); });
    EXPECT_EQ(refused.message(), "no message to place a part in");
    // A recycled message with other bytes, so that a byte left unwritten would show.
    assembler.recycle(std::vector<std::uint8_t>(300'000, 0xEE));
    const auto parts = allParts(message);
    ASSERT_FALSE(assembler.feed(parts.front()));
    std::size_t at = LogicalFraming::kMaxFirstShare;
    // With the first share these reach offset 172,052, leaving 27,948 bytes for the final room.
    // The first size is fed and the others are placed.
    const std::size_t sizes[] = {1, 65'519, 1'000, 40'000, 17};
    bool fed = false;
    for (const std::size_t size : sizes) {
        EXPECT_FALSE(assembler.take());
        if (!fed) {
            ASSERT_FALSE(assembler.feed(std::span(message).subspan(at, size)));
            fed = true;
        } else {
            // No call reports that the room has been filled, so place() itself counts the bytes as
            // received. The caller must write all of them before take() hands out the message.
            const auto room = assembler.place(size);
            ASSERT_EQ(room.size(), size);
            std::copy_n(message.begin() + static_cast<std::ptrdiff_t>(at), size, room.begin());
        }
        at += size;
    }
    const std::size_t rest = message.size() - at;
    EXPECT_EQ(assembler.missing(), rest);
    // Asking for one byte too many is refused without using up any room, so the exact remainder
    // can still be placed afterwards.
    const auto overrun = test::wireFailureOf([&] { assembler.place(rest + 1); });
    EXPECT_EQ(overrun.message(), "part overruns message length 200000");
    EXPECT_EQ(assembler.missing(), rest);
    const auto room = assembler.place(rest);
    std::copy(message.begin() + static_cast<std::ptrdiff_t>(at), message.end(), room.begin());
    const auto whole = assembler.take();
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->message, message);
    EXPECT_FALSE(whole->apart);
    EXPECT_TRUE(assembler.idle());
    EXPECT_FALSE(assembler.take());
}

// A range held apart gets its bytes however the parts fall around it: already received, placed,
// fed, or in a room that straddles its end.
TEST(LogicalFramingAssembler, HoldsARangeApart) {
    const auto message = messageOf(200'000);
    constexpr std::size_t kAt = 1'000;
    constexpr std::size_t kSize = 150'000;
    LogicalFraming::Assembler assembler;
    assembler.recycle(std::vector<std::uint8_t>(300'000, 0xEE));
    const auto parts = allParts(message);
    ASSERT_FALSE(assembler.feed(parts.front()));
    EXPECT_EQ(assembler.length(), message.size());
    EXPECT_EQ(assembler.received().size(), LogicalFraming::kMaxFirstShare);
    // Two separate limits: this range would fit the message but starts at 65,516, beyond the
    // 65,515 bytes received; the next starts early enough but would end at 201,000 in a message of
    // 200,000.
    EXPECT_EQ(test::wireFailureOf([&] { assembler.holdApart(LogicalFraming::kMaxFirstShare + 1, 10, {}); }).message(),
              "range held apart does not fit the message");
    EXPECT_EQ(test::wireFailureOf([&] { assembler.holdApart(kAt, message.size(), {}); }).message(),
              "range held apart does not fit the message");
    // The range covers 1,000 up to 151,000, so 64,515 of its bytes have already arrived and must
    // be carried over. The buffer handed in is too small and holds other bytes, neither of which
    // may show in the result.
    assembler.holdApart(kAt, kSize, std::vector<std::uint8_t>(7, 0xDD));
    std::size_t at = LogicalFraming::kMaxFirstShare;
    // Placed, fed, placed; the third room straddles the range's end at 151,000.
    for (const std::size_t size : {65'519u, 1'000u, 65'519u, 2'000u}) {
        const auto bytes = std::span(message).subspan(at, size);
        if (size == 1'000u) {
            EXPECT_FALSE(assembler.feed(bytes));
        } else {
            // The room is one unbroken span even where it runs from 132,034 to 197,553 across the
            // end of the range. The caller copies straight through, and the bytes must be on their
            // proper sides by the time take() returns.
            const auto room = assembler.place(size);
            std::copy(bytes.begin(), bytes.end(), room.begin());
        }
        at += size;
    }
    const auto room = assembler.place(message.size() - at);
    std::copy(message.begin() + static_cast<std::ptrdiff_t>(at), message.end(), room.begin());
    const auto joined = assembler.take();
    ASSERT_TRUE(joined);
    ASSERT_TRUE(joined->apart);
    EXPECT_EQ(joined->apartAt, kAt);
    EXPECT_EQ(*joined->apart, std::vector<std::uint8_t>(message.begin() + kAt, message.begin() + kAt + kSize));
    // The bytes before and after the range keep their offsets in the message. Those at the range
    // itself are not compared, as their content is to be read from the separate buffer.
    EXPECT_EQ(std::vector<std::uint8_t>(joined->message.begin(), joined->message.begin() + kAt),
              std::vector<std::uint8_t>(message.begin(), message.begin() + kAt));
    EXPECT_EQ(std::vector<std::uint8_t>(joined->message.begin() + kAt + kSize, joined->message.end()),
              std::vector<std::uint8_t>(message.begin() + kAt + kSize, message.end()));
    EXPECT_TRUE(assembler.idle());
}

TEST(LogicalFramingAssembler, ReturnsAMessageThatFitsTheFirstPartAtOnce) {
    LogicalFraming::Assembler assembler;
    // An empty message is a result holding an empty vector, which differs from no result, the
    // answer for a message still waiting for parts.
    EXPECT_EQ(assembler.feed(bytesOf("00 00 00 00")), std::vector<std::uint8_t>{});
    EXPECT_TRUE(assembler.idle());
    EXPECT_EQ(assembler.feed(bytesOf("00 00 00 02 0B A0")), bytesOf("0B A0"));
    EXPECT_TRUE(assembler.idle());
    // The largest declared length is taken and waits for its parts.
    EXPECT_FALSE(assembler.feed(bytesOf("00 90 00 00")));
    EXPECT_FALSE(assembler.idle());
}

} // namespace
} // namespace tandrel::wire
