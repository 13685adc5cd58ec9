/*
 * Writes a consent as text, with the stream operator going through toString.
 */
#include "transfer/stream/TransferConsent.h"

namespace tandrel::transfer {

std::string TransferConsent::toString() const {
    // Returning here for an empty reason keeps the dereference below valid.
    if (!reason_) {
        return "Accepted";
    }
    return "Rejected(reason=" + std::string(nameOf(*reason_)) + ")";
}

std::ostream& operator<<(std::ostream& out, const TransferConsent& consent) {
    return out << consent.toString();
}

} // namespace tandrel::transfer
