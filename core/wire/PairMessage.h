#pragma once

#include "wire/FieldTable.h"
#include "wire/Msg.h"
#include "wire/RecordValue.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace tandrel::wire {

// One side's identity in a pairing by link: its static public key and its device name. The two
// messages share this layout and differ only in their type code. Nothing is checked here: the
// pairing exchange refuses a key that is not 32 bytes.
template <std::uint8_t kCode> class PairMessage final : public Msg, public EqualByFields<PairMessage<kCode>> {
public:
    static constexpr std::uint8_t kTypeCode = kCode;

    PairMessage(std::vector<std::uint8_t> staticKey, std::string name)
        : staticKey_(std::move(staticKey)), name_(std::move(name)) {}

    const std::vector<std::uint8_t>& staticKey() const noexcept { return staticKey_; }
    const std::string& name() const noexcept { return name_; }
    std::uint8_t typeCode() const noexcept override { return kTypeCode; }

private:
    std::vector<std::uint8_t> staticKey_;
    std::string name_;
};

template <std::uint8_t kCode>
inline constexpr auto kFields<PairMessage<kCode>> = fields(required<Bytes>("staticKey", &PairMessage<kCode>::staticKey),
                                                           required<Text>("name", &PairMessage<kCode>::name));

} // namespace tandrel::wire

template <std::uint8_t kCode>
struct std::hash<tandrel::wire::PairMessage<kCode>> : tandrel::wire::FieldHash<tandrel::wire::PairMessage<kCode>> {};
