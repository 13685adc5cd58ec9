#pragma once

#include "noise/CipherState.h"
#include "session/NoiseFrame.h"
#include "session/TcpSocket.h"
#include "wire/LogicalFraming.h"
#include "wire/Msg.h"
#include "wire/MsgCodec.h"

#include <cstddef>
#include <memory>
#include <vector>

namespace tandrel::session::testing {

// The far end of a session driven by hand: frames are read and written one by one, so tests
// can count them, look at their sizes and send what no session would.
class RawPeer {
public:
    RawPeer(TcpSocket& socket, noise::CipherState& sending, noise::CipherState& receiving)
        : socket_(socket), sending_(sending), receiving_(receiving) {}

    std::shared_ptr<const wire::Msg> receive() {
        wire::LogicalFraming::Assembler assembler;
        while (true) {
            const auto frame = readNoiseMessage(socket_);
            frameSizes.push_back(frame.size());
            if (auto complete = assembler.feed(receiving_.decryptWithAd({}, frame))) {
                return wire::MsgCodec::instance().decode(*complete);
            }
        }
    }

    void send(const wire::Msg& message) { sendEncoded(wire::MsgCodec::instance().encode(message)); }

    // Any bytes as one message, framed and encrypted as a session would.
    void sendEncoded(const std::vector<std::uint8_t>& encoded) {
        auto parts = wire::LogicalFraming::parts(encoded);
        while (const auto part = parts.next()) {
            writeNoiseMessage(socket_, sending_.encryptWithAd({}, part->bytes()));
        }
    }

    std::vector<std::size_t> frameSizes;

private:
    TcpSocket& socket_;
    noise::CipherState& sending_;
    noise::CipherState& receiving_;
};

} // namespace tandrel::session::testing
