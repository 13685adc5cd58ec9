/*
 * Holds a value that is set once by the constructor, read through const accessors and compared
 * field by field. The stream operator and the std::hash specialization forward to the members
 * toString() and hash(), so printing and hashing are each defined in one place.
 */
#pragma once

#include "transfer/model/TransferDirection.h"
#include "transfer/model/TransferStats.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <ostream>
#include <string>

namespace tandrel::store {

// One finished transfer of the computer mode's older send screen, as that screen kept it.
class LegacyTransferRecord {
public:
    // Takes the name by value and moves it in, so a caller can give up its string without a copy.
    // A transfer that did not complete needs an explicit false.
    LegacyTransferRecord(transfer::TransferDirection direction, std::string peerName, std::int64_t finishedAt,
                         transfer::TransferStats stats, bool completed = true)
        : direction_(direction), peerName_(std::move(peerName)), finishedAt_(finishedAt), stats_(stats),
          completed_(completed) {}

    transfer::TransferDirection direction() const noexcept { return direction_; }
    // May be blank.
    const std::string& peerName() const noexcept { return peerName_; }
    std::int64_t finishedAt() const noexcept { return finishedAt_; }
    const transfer::TransferStats& stats() const noexcept { return stats_; }
    bool completed() const noexcept { return completed_; }

    bool operator==(const LegacyTransferRecord&) const = default;
    std::size_t hash() const noexcept;
    // "LegacyTransferRecord(direction=SEND, peerName=Salon, finishedAt=42, stats=TransferStats(sent=3,
    // skipped=1, failed=0, bytes=100), completed=true)"
    std::string toString() const;

private:
    transfer::TransferDirection direction_;
    std::string peerName_;
    std::int64_t finishedAt_;
    transfer::TransferStats stats_;
    bool completed_;
};

std::ostream& operator<<(std::ostream& out, const LegacyTransferRecord& record);

} // namespace tandrel::store

// Lets the record be a key in unordered containers, together with operator==. It follows the class
// because its body calls a member.
template <> struct std::hash<tandrel::store::LegacyTransferRecord> {
    std::size_t operator()(const tandrel::store::LegacyTransferRecord& record) const noexcept { return record.hash(); }
};
