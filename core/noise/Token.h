#pragma once

namespace tandrel::noise {

// The tokens of a Noise message pattern.
enum class Token {
    E,   // the sender's ephemeral public key, never encrypted
    S,   // the sender's static public key, encrypted once a key exists
    EE,  // DH of the two ephemeral keys
    ES,  // DH of the initiator's ephemeral key and the responder's static key
    SE,  // DH of the initiator's static key and the responder's ephemeral key
    SS,  // DH of the two static keys
    PSK, // mixing of the pre-shared key
};

} // namespace tandrel::noise
