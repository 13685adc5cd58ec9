#include "desktop/shell/OutsidePairingPrompt.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tandrel::ios {
namespace {

// A pairing link as a computer shows it: host, port, a 32-byte key and a name.
const std::string kPairLink =
    "tandrel://pair?v=1&h=192.168.1.20&p=47000&s=" + std::string(43, 'A') + "&n=Masa%C3%BCst%C3%BC";

class OutsidePairingPromptTest : public ::testing::Test {
protected:
    std::vector<std::string> handed_;
    OutsidePairingPrompt prompt_{[this](const std::string& url) { handed_.push_back(url); }};
};

TEST_F(OutsidePairingPromptTest, OnlyAPairingLinkWaitsForTheUser) {
    struct Row {
        const char* name;
        std::string url;
        bool held;
    };
    const std::vector<Row> rows = {
        {"pairing link", kPairLink, true},
        {"connect link", "tandrel://connect?h=10.0.0.2&p=4000", false},
        {"broken pairing link goes on to be reported", "tandrel://pair?h=x", false},
        {"any other text", "https://example.org", false},
        // The controller trims before it parses: so does the decision.
        {"pairing link after a blank", " " + kPairLink, true},
        {"pairing link after U+001C", "\x1c" + kPairLink, true},
        {"pairing link after a line feed and a tab", "\n\t" + kPairLink + " ", true},
        // Refused by the controller: nobody is asked to confirm it, and it goes on to be reported.
        {"pairing link past 4,096 characters", kPairLink + std::string(4096, 'x'), false},
        {"pairing link that is not UTF-8", kPairLink + "\xff", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        handed_.clear();
        prompt_.dismiss();
        prompt_.route(row.url);
        EXPECT_EQ(prompt_.shown(), row.held);
        EXPECT_EQ(handed_, row.held ? std::vector<std::string>{} : std::vector<std::string>{row.url});
    }
}

TEST_F(OutsidePairingPromptTest, PairsOnlyAfterTheUsersYesAndNeverAfterANo) {
    prompt_.route(kPairLink);
    ASSERT_TRUE(prompt_.shown());
    EXPECT_EQ(prompt_.text(), QStringLiteral("192.168.1.20:47000\nMasaüstü"));
    prompt_.dismiss();
    prompt_.confirm();
    EXPECT_TRUE(handed_.empty());
    EXPECT_FALSE(prompt_.shown());

    prompt_.route(kPairLink);
    prompt_.confirm();
    prompt_.confirm();
    EXPECT_EQ(handed_, std::vector<std::string>{kPairLink});
    EXPECT_FALSE(prompt_.shown());
}

// The controller's own conditions come before the question: a pairing link it would refuse now
// (a transfer under way) is neither asked about nor handed on; other texts go on as before.
TEST_F(OutsidePairingPromptTest, APairingLinkTheControllerRefusesNowIsNotAskedAbout) {
    bool busy = true;
    int refusals = 0;
    OutsidePairingPrompt prompt([this](const std::string& url) { handed_.push_back(url); },
                                [&] {
                                    refusals += busy ? 1 : 0;
                                    return busy;
                                });
    prompt.route(kPairLink);
    EXPECT_FALSE(prompt.shown());
    EXPECT_TRUE(handed_.empty());
    EXPECT_EQ(refusals, 1);
    prompt.route("tandrel://connect?h=10.0.0.2&p=4000");
    EXPECT_EQ(handed_, std::vector<std::string>{"tandrel://connect?h=10.0.0.2&p=4000"});
    EXPECT_EQ(refusals, 1);

    busy = false;
    handed_.clear();
    prompt.route(kPairLink);
    ASSERT_TRUE(prompt.shown());
    prompt.confirm();
    EXPECT_EQ(handed_, std::vector<std::string>{kPairLink});
}

// The name is the link's own: it may not push the host out of sight or pose as it.
TEST_F(OutsidePairingPromptTest, ShowsHostAndPortFirstAndTheNameOnOneLine) {
    const std::string link = "tandrel://pair?v=1&h=fe80%3A%3A1&p=8080&s=" + std::string(43, 'A') + "&n=";
    struct Row {
        const char* name;
        std::string encodedName;
        QString text;
    };
    const std::vector<Row> rows = {
        {"plain", "Masa%C3%BCst%C3%BC", QStringLiteral("[fe80::1]:8080\nMasaüstü")},
        {"line feeds and returns", "Ofis%0A10.0.0.9%0D%0A",
         QStringLiteral("[fe80::1]:8080\nOfis\uFFFD10.0.0.9\uFFFD\uFFFD")},
        {"separators and bidi controls", "a%E2%80%A8b%E2%80%AEc%C2%85",
         QStringLiteral("[fe80::1]:8080\na\uFFFDb\uFFFDc\uFFFD")},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        prompt_.route(link + row.encodedName);
        ASSERT_TRUE(prompt_.shown());
        EXPECT_EQ(prompt_.text(), row.text);
        EXPECT_EQ(prompt_.text().count(QLatin1Char('\n')), 1);
    }
}

} // namespace
} // namespace tandrel::ios
