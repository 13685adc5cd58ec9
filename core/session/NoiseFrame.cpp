#include "session/NoiseFrame.h"

#include "session/TransportException.h"

#include <array>
#include <exception>

namespace tandrel::session {

void writeNoiseMessage(TcpSocket& socket, std::span<const std::uint8_t> message) {
    if (message.empty() || message.size() > kMaxNoiseMessage) {
        throw TransportException("invalid Noise frame size");
    }
    const std::array<std::uint8_t, kNoiseFrameHeader> header{static_cast<std::uint8_t>(message.size() >> 8),
                                                             static_cast<std::uint8_t>(message.size() & 0xFF)};
    socket.writeFully(header, message);
}

void readNoiseMessage(TcpSocket& socket, std::vector<std::uint8_t>& message, bool rejectEmptyReply) {
    std::array<std::uint8_t, kNoiseFrameHeader> header{};
    try {
        socket.readFully(header);
    } catch (const EndOfStream& end) {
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
    socket.readFully(message);
}

std::vector<std::uint8_t> readNoiseMessage(TcpSocket& socket, bool rejectEmptyReply) {
    std::vector<std::uint8_t> message;
    readNoiseMessage(socket, message, rejectEmptyReply);
    return message;
}

} // namespace tandrel::session
