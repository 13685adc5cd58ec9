#pragma once

#include <cstdint>

namespace tandrel::wire {

// The closed family of protocol messages: every member is a final class with its own one-byte
// type code (`kTypeCode`) and a field table (see wire/FieldTable.h), listed in the codec's table.
class Msg {
public:
    virtual ~Msg() = default;

    virtual std::uint8_t typeCode() const noexcept = 0;

protected:
    Msg() = default;
    Msg(const Msg&) = default;
    Msg& operator=(const Msg&) = default;
};

// The messages that belong to one transfer (type codes 32 to 40); a protocol-version-1 session
// neither sends nor accepts them.
class TransferControl : public Msg {
protected:
    TransferControl() = default;
};

} // namespace tandrel::wire
