/*
 * Checks how Noise messages are framed on a stream: two length bytes, high byte first, then that
 * many bytes of message. Each test puts a TcpSocket on one end of a Unix socket pair and handles
 * the other end, raw_, as plain bytes. It can so inspect what writeNoiseMessage sent, or feed
 * readNoiseMessage frames that are empty or cut short.
 */
#include "session/NoiseFrame.h"

#include "session/TransportException.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

#include <sys/socket.h>
#include <unistd.h>

namespace tandrel::session {
namespace {

// Raw bytes on one end, a TcpSocket on the other: frames are checked byte for byte.
class NoiseFrameTest : public ::testing::Test {
protected:
    // Also called by hand to get a fresh pair for each row of a table, so it first closes a raw
    // end left from the call before.
    void SetUp() override {
        if (raw_ >= 0) {
            ::close(raw_);
        }
        int ends[2];
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
        socket_ = std::make_unique<TcpSocket>(ends[0]);
        raw_ = ends[1];
    }
    void TearDown() override {
        if (raw_ >= 0) {
            ::close(raw_);
        }
    }
    void sendRaw(const std::vector<std::uint8_t>& bytes) {
        ASSERT_EQ(::send(raw_, bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
    }
    // recv may return part of what was asked for, so it is repeated. On an end of stream or an
    // error the result is cut to the bytes that came, which makes the caller's size check fail
    // instead of comparing zeros.
    std::vector<std::uint8_t> receiveRaw(std::size_t count) {
        std::vector<std::uint8_t> bytes(count);
        std::size_t got = 0;
        while (got < count) {
            const auto n = ::recv(raw_, bytes.data() + got, count - got, 0);
            if (n <= 0) {
                break;
            }
            got += static_cast<std::size_t>(n);
        }
        bytes.resize(got);
        return bytes;
    }
    void closeRaw() {
        ::close(raw_);
        // Without this, TearDown or the next SetUp would close the same number again, and by then
        // it may belong to another descriptor.
        raw_ = -1;
    }

    std::unique_ptr<TcpSocket> socket_;
    int raw_ = -1;
};

TEST_F(NoiseFrameTest, LargestMessageIsOneFrameAndOversizedOrEmptyAreRefusedUnwritten) {
    std::vector<std::uint8_t> largest(kMaxNoiseMessage, 0xA5);
    std::vector<std::uint8_t> oversized(kMaxNoiseMessage + 1, 0x11);
    std::vector<std::uint8_t> empty;
    for (const auto* refused : {&oversized, &empty}) {
        try {
            writeNoiseMessage(*socket_, *refused);
            FAIL() << "written";
        } catch (const TransportException& failure) {
            EXPECT_STREQ(failure.what(), "invalid Noise frame size");
        }
    }
    // Nothing reads until this returns, so the pair's buffer has to take all 65'537 bytes. The
    // first bytes received are this frame's header, 0xFF 0xFF for 65'535, which also shows that
    // the two refused messages left nothing in the stream.
    writeNoiseMessage(*socket_, largest);
    const auto bytes = receiveRaw(2 + kMaxNoiseMessage);
    ASSERT_EQ(bytes.size(), 2 + kMaxNoiseMessage);
    EXPECT_EQ(bytes[0], 0xFF);
    EXPECT_EQ(bytes[1], 0xFF);
    EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin() + 2, bytes.end()), largest);
}

TEST_F(NoiseFrameTest, ReadsExactlyTheDeclaredLength) {
    // High byte first this length is 256; low byte first it would be 1.
    std::vector<std::uint8_t> frame{0x01, 0x00};
    for (int i = 0; i < 256; ++i) {
        frame.push_back(static_cast<std::uint8_t>(i));
    }
    frame.push_back(0xEE); // the next frame's first byte stays unread
    sendRaw(frame);
    const auto message = readNoiseMessage(*socket_);
    ASSERT_EQ(message.size(), 256u);
    EXPECT_EQ(message.front(), 0);
    EXPECT_EQ(message.back(), 255);
}

TEST_F(NoiseFrameTest, EmptyFrameIsRefused) {
    // The byte after the header is there to be read, so the refusal comes from the zero length and
    // not from missing data.
    sendRaw({0x00, 0x00, 0x01});
    try {
        readNoiseMessage(*socket_);
        FAIL() << "read";
    } catch (const TransportException& failure) {
        EXPECT_STREQ(failure.what(), "empty Noise frame");
    }
}

TEST_F(NoiseFrameTest, EndOfStreamAndRejectedReplies) {
    struct Row {
        std::string name;
        std::vector<std::uint8_t> sent;
        bool rejectEmptyReply;
        std::string typeName;
        std::string message;
    };
    // A count covers just the read that was cut off: two of five message bytes give 2, without the
    // header's two. HandshakeRejected needs both rejectEmptyReply and a stream that ends before
    // its first byte.
    const Row rows[] = {
        {"closed before any byte, reply", {}, true, "HandshakeRejected", "handshake rejected"},
        {"closed before any byte, plain read", {}, false, "EndOfStream", "TCP end of stream after 0 bytes"},
        {"closed after one header byte", {0x00}, true, "EndOfStream", "TCP end of stream after 1 bytes"},
        {"closed inside the message", {0x00, 0x05, 1, 2}, true, "EndOfStream", "TCP end of stream after 2 bytes"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        SetUp();
        if (!row.sent.empty()) {
            sendRaw(row.sent);
        }
        // Bytes already sent can still be read after the close; the end of stream follows them.
        closeRaw();
        try {
            readNoiseMessage(*socket_, row.rejectEmptyReply);
            FAIL() << "read";
        } catch (const TransportException& failure) {
            EXPECT_EQ(failure.typeName(), row.typeName);
            EXPECT_EQ(failure.what(), row.message);
            if (row.typeName == "HandshakeRejected") {
                EXPECT_EQ(runtime::typeNameOf(failure.cause()), "EndOfStream");
            }
        }
    }
}

} // namespace
} // namespace tandrel::session
