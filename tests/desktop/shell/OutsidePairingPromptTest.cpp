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
    EXPECT_EQ(prompt_.text(), QStringLiteral("Masaüstü\n192.168.1.20"));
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

} // namespace
} // namespace tandrel::ios
