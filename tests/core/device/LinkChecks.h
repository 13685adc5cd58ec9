#pragma once

#include "device/ConnectionTarget.h"
#include "runtime/Failure.h"
#include "session/PairUri.h"
#include "session/PairUriException.h"

#include <optional>
#include <set>
#include <string>
#include <string_view>

// What must hold for any text given to the link parsers, shared by the mutation test and the
// fuzz targets: a parse either gives a sound value or ends in one of the documented refusals.
namespace tandrel::device::links {

// Sound links and addresses of every form, the starting points of mutation.
inline const std::string kExampleLinks[] = {
    "tandrel://connect?v=2&h=192.168.1.20&p=47000&n=Ay%C5%9Fe&id=00112233445566778899aabbccddeeff",
    "tandrel://connect?v=2&h=fe80%3A%3A1%25en0&p=8080&n=x",
    "tandrel://pair?v=1&h=192.168.1.5&p=8080&s=AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8&n=Mac%20mini",
    "tandrel://pair?v=1&h=h&p=+08080&s=__________________________________________8&n=%C3%A7",
    "[fe80::1%en0]:8080",
    "  192.168.1.20:47000  ",
    "example.local.:1",
};

using Refusals = std::set<std::string, std::less<>>;

// Every refusal that a typed or scanned text may meet, and nothing else: another message would
// be a check that leaks through from somewhere else.
inline const Refusals kConnectionRefusals = {
    "invalid connection address length", "invalid connection URI",   "invalid connection URI field",
    "unsupported connection version",    "Required value was null.", "use [IPv6]:port",
    "use host:port or [IPv6]:port",      "invalid connection port",  "invalid device host",
    "invalid connection host",           "invalid device name",      "invalid discovery identity hint",
    "invalid connection text",
};
inline const Refusals kPairingRefusals = {
    "invalid pairing URI",          "unsupported pairing version",  "invalid pairing host",
    "invalid pairing port",         "invalid pairing key",          "missing pairing parameter: v",
    "missing pairing parameter: h", "missing pairing parameter: p", "missing pairing parameter: s",
    "missing pairing parameter: n",
};

// A refusal that is not among the documented ones, described; none for a documented one.
inline std::optional<std::string> undocumented(const runtime::Failure& refusal, const Refusals& documented,
                                               std::string_view text) {
    if (documented.contains(refusal.message())) {
        return std::nullopt;
    }
    return std::string(refusal.typeName()) + " \"" + refusal.what() + "\" for " + std::string(text);
}

// What is wrong with parsing this text as a connection target; none when all is well.
inline std::optional<std::string> connectionFault(std::string_view text) {
    try {
        const ConnectionTarget target = ConnectionTarget::parse(text);
        if (const auto* direct = target.as<ConnectionTarget::Direct>()) {
            if (!(ConnectionTarget::parse(direct->qr()) == target)) {
                return "the connect link of " + std::string(text) + " parses to another target";
            }
        } else if (const auto* legacy = target.as<ConnectionTarget::LegacyQr>()) {
            if (legacy->pairing().psk().size() != session::PairUri::kKeySize) {
                return "a pairing key that is not 32 bytes from " + std::string(text);
            }
        } else {
            return "parse made a nearby target from " + std::string(text);
        }
    } catch (const runtime::ArgumentError& refusal) {
        return undocumented(refusal, kConnectionRefusals, text);
    } catch (const session::PairUriException& refusal) {
        return undocumented(refusal, kPairingRefusals, text);
    } catch (const runtime::Failure& other) {
        return undocumented(other, {}, text);
    }
    return std::nullopt;
}

// What is wrong with parsing this text as a pairing link; none when all is well.
inline std::optional<std::string> pairingFault(std::string_view text) {
    try {
        const session::PairUri uri = session::PairUri::parse(text);
        if (uri.host().empty() || uri.port() < 1 || uri.port() > 65535) {
            return "an unusable host or port from " + std::string(text);
        }
    } catch (const session::PairUriException& refusal) {
        return undocumented(refusal, kPairingRefusals, text);
    } catch (const runtime::Failure& other) {
        return undocumented(other, {}, text);
    }
    return std::nullopt;
}

} // namespace tandrel::device::links
