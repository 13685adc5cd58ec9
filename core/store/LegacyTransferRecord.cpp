/*
 * Hashes and prints a record from its five fields, with the direction going in by name both times.
 */
#include "store/LegacyTransferRecord.h"

#include "runtime/Hashing.h"

#include <string_view>

namespace tandrel::store {

// Folds in the same fields that operator== compares, so equal records hash alike. A field added to
// the class belongs in this chain and in toString().
std::size_t LegacyTransferRecord::hash() const noexcept {
    using runtime::hashCombine;
    std::size_t h = std::hash<std::string_view>{}(transfer::nameOf(direction_));
    h = hashCombine(h, peerName_);
    h = hashCombine(h, finishedAt_);
    h = hashCombine(h, stats_);
    return hashCombine(h, completed_);
}

// The peer name goes in unquoted and unescaped, so the text is for reading and cannot be parsed
// back reliably.
std::string LegacyTransferRecord::toString() const {
    return "LegacyTransferRecord(direction=" + std::string(transfer::nameOf(direction_)) + ", peerName=" + peerName_ +
           ", finishedAt=" + std::to_string(finishedAt_) +
           ", stats=TransferStats(sent=" + std::to_string(stats_.sent()) +
           ", skipped=" + std::to_string(stats_.skipped()) + ", failed=" + std::to_string(stats_.failed()) +
           ", bytes=" + std::to_string(stats_.bytes()) + "), completed=" + (completed_ ? "true" : "false") + ")";
}

std::ostream& operator<<(std::ostream& out, const LegacyTransferRecord& record) {
    return out << record.toString();
}

} // namespace tandrel::store
