/*
 * Turns Noise messages into length-prefixed frames on a socket and back. The writer checks the
 * size before it touches the socket; the reader takes the header first to learn how long the body
 * is, and the overload that returns a vector wraps the one that fills a caller's buffer.
 */
#include "session/NoiseFrame.h"

#include "session/TransportException.h"

#include <array>
#include <exception>
#include <utility>

namespace tandrel::session {

void writeNoiseMessage(TcpSocket& socket, std::span<const std::uint8_t> message, std::stop_token stop) {
    if (message.empty() || message.size() > kMaxNoiseMessage) {
        throw TransportException("invalid Noise frame size");
    }
    // High byte first: a message of 300 bytes gets the header 0x01, 0x2C.
    const std::array<std::uint8_t, kNoiseFrameHeader> header{static_cast<std::uint8_t>(message.size() >> 8),
                                                             static_cast<std::uint8_t>(message.size() & 0xFF)};
    socket.writeFully(header, message, std::move(stop));
}

void readNoiseMessage(TcpSocket& socket, std::vector<std::uint8_t>& message, bool rejectEmptyReply,
                      std::stop_token stop) {
    std::array<std::uint8_t, kNoiseFrameHeader> header{};
    try {
        socket.readFully(header, stop);
    } catch (const EndOfStream& end) {
        // An end of stream after one header byte is a torn frame, not a refusal, so it passes on
        // unchanged.
        if (rejectEmptyReply && end.bytesRead() == 0) {
            throw HandshakeRejected(std::current_exception());
        }
        throw;
    }
    const std::size_t length = (std::size_t{header[0]} << 8) | header[1];
    if (length == 0) {
        throw TransportException("empty Noise frame");
    }
    message.resize(length);
    socket.readFully(message, stop);
}

std::vector<std::uint8_t> readNoiseMessage(TcpSocket& socket, bool rejectEmptyReply, std::stop_token stop) {
    std::vector<std::uint8_t> message;
    readNoiseMessage(socket, message, rejectEmptyReply, std::move(stop));
    return message;
}

} // namespace tandrel::session
