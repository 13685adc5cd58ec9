#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tandrel::session {

// A parsed pairing link ("tandrel://pair?v=1&h=..&p=..&s=..&n=.."): where the computer listens, its
// name and the 32-byte pre-shared key of the first connection. This device only reads such links.
// Refusals are PairUriException subtypes (session/PairUriException.h).
class PairUri {
public:
    static constexpr std::size_t kKeySize = 32;
    static constexpr std::string_view kPrefix = "tandrel://pair?";

    // Throws BadHost (empty host, white space or a control character), BadPort (outside 1..65535)
    // or BadPsk (a key that is not 32 bytes). The key is copied.
    PairUri(std::string host, std::int32_t port, std::span<const std::uint8_t> psk, std::string name);
    PairUri(const PairUri&) = default;
    PairUri& operator=(const PairUri&) = default;
    // Wipes the key.
    ~PairUri();

    static PairUri parse(std::string_view text);

    // Percent-encoding of link fields: RFC 3986 unreserved bytes stay, every other UTF-8 byte
    // becomes "%XX" in upper case. Ill-formed UTF-8 is first replaced by U+FFFD.
    static std::string encode(std::string_view text);
    // The inverse; "+" stays "+". Throws BadUri on a broken escape or a result that is not UTF-8.
    static std::string decode(std::string_view text);

    const std::string& host() const noexcept { return host_; }
    std::int32_t port() const noexcept { return port_; }
    const std::string& name() const noexcept { return name_; }
    // A fresh copy of the key on every call; the handshake that takes it wipes it.
    std::vector<std::uint8_t> psk() const { return {key_.begin(), key_.end()}; }

    bool operator==(const PairUri& other) const = default;
    std::size_t hash() const noexcept;

    // "PairUri(host=.., port=.., key=redacted)": never the key, nor the name.
    std::string toString() const;

private:
    std::string host_;
    std::int32_t port_;
    std::array<std::uint8_t, kKeySize> key_{};
    std::string name_;
};

std::ostream& operator<<(std::ostream& out, const PairUri& uri);

} // namespace tandrel::session

template <> struct std::hash<tandrel::session::PairUri> {
    std::size_t operator()(const tandrel::session::PairUri& uri) const noexcept { return uri.hash(); }
};
