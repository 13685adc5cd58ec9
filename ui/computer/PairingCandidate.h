#pragma once

#include <string>

namespace tandrel::ui {

// A computer whose QR code was scanned and that waits for the user's confirmation.
struct PairingCandidate {
    // The computer's name as its pairing link gives it.
    std::string name;
    // The host of that link.
    std::string host;

    bool operator==(const PairingCandidate&) const = default;
};

} // namespace tandrel::ui
