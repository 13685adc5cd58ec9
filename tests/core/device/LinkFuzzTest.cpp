/*
 * Feeds reproducible random text and mutated example links to both link parsers, and expects each
 * text to be parsed soundly or refused with a documented message. A round makes one text, from
 * scratch or by editing an example, and passes it to the connection check and the pairing check
 * alike, whatever form it began as. The checks return a description of the fault or nothing, so a
 * failed expectation prints what went wrong.
 */
#include "LinkChecks.h"
#include "device/ConnectionTarget.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace tandrel::device {
namespace {

constexpr int kRounds = 4000;
constexpr std::size_t kMaxLength = 600;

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
        // May equal the size: inserting and truncating are valid at the end, while the cases that
        // need a byte there skip it, so an edit can change nothing.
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
        // About one piece in three is a fragment. This text is not capped by kMaxLength: 79 pieces
        // of the longest fragment, 18 bytes, would give 1422.
        text += random() % 3 == 0 ? kFragments[random() % std::size(kFragments)]
                                  : std::string(1, static_cast<char>(random() % 256));
    }
    return text;
}

void parseConnection(const std::string& text) {
    EXPECT_EQ(links::connectionFault(text), std::nullopt);
}

void parsePairing(const std::string& text) {
    EXPECT_EQ(links::pairingFault(text), std::nullopt);
}

TEST(LinkFuzz, RandomAndMutatedLinksEndInTheirOwnFailures) {
    // The fixed seed lets the round number in a failure trace point to the same text on every run.
    std::mt19937 random(20240611);
    int accepted = 0;
    for (int round = 0; round < kRounds; ++round) {
        const std::string text = round % 4 == 0
                                     ? randomText(random)
                                     : mutate(links::kExampleLinks[random() % std::size(links::kExampleLinks)], random);
        SCOPED_TRACE(::testing::Message() << "round " << round);
        parseConnection(text);
        parsePairing(text);
        // Parsed once more because the checks return nothing for a sound value and for a
        // documented refusal alike.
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
