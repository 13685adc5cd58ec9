#pragma once

#include "wire/DecisionKind.h"
#include "wire/FieldTable.h"
#include "wire/RecordValue.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tandrel::wire {

// The receiver's answer for one offered asset. `haveChunks` is the resume bitmap of a RESUME
// (see ResumeBitmap); whether kind and bitmap fit together is the sender's check, not this one's.
// No bitmap and an empty bitmap are different values.
class Decision {
public:
    Decision(std::string sourceKey, DecisionKind kind,
             std::optional<std::vector<std::uint8_t>> haveChunks = std::nullopt)
        : sourceKey_(std::move(sourceKey)), kind_(kind), haveChunks_(std::move(haveChunks)) {}

    const std::string& sourceKey() const noexcept { return sourceKey_; }
    DecisionKind kind() const noexcept { return kind_; }
    const std::optional<std::vector<std::uint8_t>>& haveChunks() const noexcept { return haveChunks_; }

    bool operator==(const Decision&) const = default;

private:
    std::string sourceKey_;
    DecisionKind kind_;
    std::optional<std::vector<std::uint8_t>> haveChunks_;
};

template <>
inline constexpr auto kFields<Decision> = fields(required<Text>("sourceKey", &Decision::sourceKey),
                                                 required<Enum<DecisionKind, kDecisionKindNames>>("kind",
                                                                                                  &Decision::kind),
                                                 defaulted<Optional<Bytes>>("haveChunks", &Decision::haveChunks));

} // namespace tandrel::wire

template <> struct std::hash<tandrel::wire::Decision> : tandrel::wire::FieldHash<tandrel::wire::Decision> {};
