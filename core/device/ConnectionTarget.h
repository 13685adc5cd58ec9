#pragma once

#include "device/DeviceEndpoint.h"
#include "session/PairUri.h"

#include <cstddef>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <variant>

namespace tandrel::device {

// Whom an outgoing connection or transfer is for: a device that discovery lists, an address the
// user typed, scanned or opened, or a computer's pairing link.
class ConnectionTarget {
public:
    // A discovered device, by its service id "mdns:" + identity hint.
    class Nearby {
    public:
        explicit Nearby(std::string serviceId);
        const std::string& serviceId() const noexcept { return serviceId_; }
        bool operator==(const Nearby& other) const = default;
        std::string toString() const;

    private:
        std::string serviceId_;
    };

    // An address with a display name and, when known, the identity hint the device must prove.
    class Direct {
    public:
        static constexpr std::string_view kDefaultName = "Tandrel";
        static constexpr std::string_view kLinkPrefix = "tandrel://connect?";

        explicit Direct(DeviceEndpoint endpoint, std::string name = std::string(kDefaultName),
                        std::optional<std::string> identityHint = std::nullopt);

        const DeviceEndpoint& endpoint() const noexcept { return endpoint_; }
        const std::string& name() const noexcept { return name_; }
        const std::optional<std::string>& identityHint() const noexcept { return identityHint_; }

        // The connect link: "tandrel://connect?v=2&h=..&p=..&n=.." and "&id=.." when a hint is known.
        std::string qr() const;

        bool operator==(const Direct& other) const = default;
        std::string toString() const;

    private:
        DeviceEndpoint endpoint_;
        std::string name_;
        std::optional<std::string> identityHint_;
    };

    // A pairing link of the computer mode.
    class LegacyQr {
    public:
        explicit LegacyQr(session::PairUri pairing) : pairing_(std::move(pairing)) {}
        const session::PairUri& pairing() const noexcept { return pairing_; }
        bool operator==(const LegacyQr& other) const = default;
        std::string toString() const { return "LegacyQr(pairing=" + pairing_.toString() + ")"; }

    private:
        session::PairUri pairing_;
    };

    using Variant = std::variant<Nearby, Direct, LegacyQr>;

    ConnectionTarget(Nearby target) : value_(std::move(target)) {}
    ConnectionTarget(Direct target) : value_(std::move(target)) {}
    ConnectionTarget(LegacyQr target) : value_(std::move(target)) {}

    // Text from the QR scanner, the address field or an opened URL: a pairing link, a connect link,
    // "[IPv6]:port" or "host:port". Refuses with an argument error, or with the pairing link's own
    // exceptions (and BadUri for a broken escape in a connect link).
    static ConnectionTarget parse(std::string_view text);

    const Variant& variant() const noexcept { return value_; }
    template <typename T> const T* as() const noexcept { return std::get_if<T>(&value_); }

    bool operator==(const ConnectionTarget& other) const = default;
    std::size_t hash() const noexcept;
    std::string toString() const;

private:
    Variant value_;
};

std::ostream& operator<<(std::ostream& out, const ConnectionTarget& target);

} // namespace tandrel::device

template <> struct std::hash<tandrel::device::ConnectionTarget> {
    std::size_t operator()(const tandrel::device::ConnectionTarget& target) const noexcept { return target.hash(); }
};
