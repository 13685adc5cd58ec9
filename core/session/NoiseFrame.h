#pragma once

#include "session/TcpSocket.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <stop_token>
#include <vector>

// The Noise frame, the only unit written on a connection after its mode byte: a 2-byte
// big-endian length L (1 to 65,535) and then the L bytes of one Noise message.
namespace tandrel::session {

// The largest Noise message: a transport message is limited to 65,535 bytes.
inline constexpr std::size_t kMaxNoiseMessage = 65'535;
inline constexpr std::size_t kNoiseFrameHeader = 2;

// Writes one frame, header and body in one gathering write. An empty or oversized message
// fails with "invalid Noise frame size" before anything is written.
void writeNoiseMessage(TcpSocket& socket, std::span<const std::uint8_t> message, std::stop_token stop = {});

// Reads the next frame's message. With rejectEmptyReply, a peer that closed before the first
// header byte gives HandshakeRejected (an initiator reading a responder's refusal).
std::vector<std::uint8_t> readNoiseMessage(TcpSocket& socket, bool rejectEmptyReply = false, std::stop_token stop = {});

// The same into a caller's buffer, which is resized to the message and reused across frames.
void readNoiseMessage(TcpSocket& socket, std::vector<std::uint8_t>& message, bool rejectEmptyReply = false,
                      std::stop_token stop = {});

} // namespace tandrel::session
