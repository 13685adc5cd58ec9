#include "device/ConnectionTarget.h"
#include "session/PairUriException.h"

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>

namespace tandrel::device {
namespace {

constexpr int kRounds = 4000;
constexpr std::size_t kMaxLength = 600;

const std::string kSeeds[] = {
    "tandrel://connect?v=2&h=192.168.1.20&p=47000&n=Ay%C5%9Fe&id=00112233445566778899aabbccddeeff",
    "tandrel://connect?v=2&h=fe80%3A%3A1%25en0&p=8080&n=x",
    "tandrel://pair?v=1&h=192.168.1.5&p=8080&s=AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8&n=Mac%20mini",
    "tandrel://pair?v=1&h=h&p=+08080&s=__________________________________________8&n=%C3%A7",
    "[fe80::1%en0]:8080",
    "  192.168.1.20:47000  ",
    "example.local.:1",
};

// Fragments that steer mutations towards the parsers' decision points.
const std::string kFragments[] = {
    "%",
    "%2",
    "%zz",
    "%C3",
    "%F0%9F",
    "&",
    "=",
    "&&",
    "#",
    "?",
    "[",
    "]",
    ":",
    "::",
    "%25",
    ".",
    "-",
    "+",
    "\xff",
    "\xc3",
    "\xe2\x80\xa8",
    std::string(1, '\0'),
    " ",
    "\t",
    "v=2",
    "v=1",
    "h=",
    "p=",
    "s=",
    "n=",
    "id=",
    "tandrel://pair?",
    "tandrel://connect?",
    "😀",
};

std::string mutate(std::string text, std::mt19937& random) {
    const int edits = 1 + static_cast<int>(random() % 4);
    for (int e = 0; e < edits; ++e) {
        const std::size_t at = text.empty() ? 0 : random() % (text.size() + 1);
        switch (random() % 5) {
        case 0: // insert a fragment
            text.insert(at, kFragments[random() % std::size(kFragments)]);
            break;
        case 1: // replace a byte with any byte
            if (at < text.size()) {
                text[at] = static_cast<char>(random() % 256);
            }
            break;
        case 2: // delete a run
            if (at < text.size()) {
                text.erase(at, 1 + random() % 8);
            }
            break;
        case 3: // truncate
            text.resize(at);
            break;
        default: // duplicate a run
            if (at < text.size()) {
                text.insert(at, text.substr(at, 1 + random() % 16));
            }
            break;
        }
    }
    if (text.size() > kMaxLength) {
        text.resize(kMaxLength);
    }
    return text;
}

std::string randomText(std::mt19937& random) {
    std::string text;
    const std::size_t length = random() % 80;
    for (std::size_t i = 0; i < length; ++i) {
        text += random() % 3 == 0 ? kFragments[random() % std::size(kFragments)]
                                  : std::string(1, static_cast<char>(random() % 256));
    }
    return text;
}

// Every refusal that a typed or scanned text may meet, and nothing else: another message would
// be a check that leaks through from somewhere else.
const std::set<std::string> kConnectionRefusals = {
    "invalid connection address length", "invalid connection URI",   "invalid connection URI field",
    "unsupported connection version",    "Required value was null.", "use [IPv6]:port",
    "use host:port or [IPv6]:port",      "invalid connection port",  "invalid device host",
    "invalid connection host",           "invalid device name",      "invalid discovery identity hint",
};
const std::set<std::string> kPairingRefusals = {
    "invalid pairing URI",          "unsupported pairing version",  "invalid pairing host",
    "invalid pairing port",         "invalid pairing key",          "missing pairing parameter: v",
    "missing pairing parameter: h", "missing pairing parameter: p", "missing pairing parameter: s",
    "missing pairing parameter: n",
};

// A parse either succeeds with a sound value or fails with one of the documented refusals.
void parseConnection(const std::string& text) {
    try {
        const ConnectionTarget target = ConnectionTarget::parse(text);
        if (const auto* direct = target.as<ConnectionTarget::Direct>()) {
            EXPECT_EQ(ConnectionTarget::parse(direct->qr()), target) << text;
        } else if (const auto* legacy = target.as<ConnectionTarget::LegacyQr>()) {
            EXPECT_EQ(legacy->pairing().psk().size(), 32u);
        } else {
            ADD_FAILURE() << "parse made a nearby target from " << text;
        }
    } catch (const runtime::ArgumentError& refusal) {
        EXPECT_TRUE(kConnectionRefusals.contains(refusal.what())) << refusal.what() << " for " << text;
    } catch (const session::PairUriException& refusal) {
        EXPECT_TRUE(kPairingRefusals.contains(refusal.what())) << refusal.what() << " for " << text;
    }
}

void parsePairing(const std::string& text) {
    try {
        const session::PairUri uri = session::PairUri::parse(text);
        EXPECT_FALSE(uri.host().empty());
        EXPECT_GE(uri.port(), 1);
        EXPECT_LE(uri.port(), 65535);
    } catch (const session::PairUriException& refusal) {
        EXPECT_TRUE(kPairingRefusals.contains(refusal.what())) << refusal.what() << " for " << text;
    }
}

TEST(LinkFuzz, RandomAndMutatedLinksEndInTheirOwnFailures) {
    std::mt19937 random(20240611);
    int accepted = 0;
    for (int round = 0; round < kRounds; ++round) {
        const std::string text =
            round % 4 == 0 ? randomText(random) : mutate(kSeeds[random() % std::size(kSeeds)], random);
        SCOPED_TRACE(::testing::Message() << "round " << round);
        parseConnection(text);
        parsePairing(text);
        try {
            ConnectionTarget::parse(text);
            ++accepted;
        } catch (const runtime::Failure&) {
        }
    }
    // The mutations keep enough links intact that the success paths are exercised too.
    EXPECT_GT(accepted, 0);
}

} // namespace
} // namespace tandrel::device
