/*
 * Checks the text in which a second launch hands its links over: one link a line, closed by a
 * blank line. Reading it reports an unfinished text, the trimmed links, or a refusal without links
 * when the text is too long or not UTF-8. Writing must give a text that reads back as the same
 * links.
 */
#include "desktop/shell/OutsideLinks.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tandrel::ios {
namespace {

using State = UrlHandoff::State;
using Urls = std::vector<std::string>;

TEST(OutsideLinks, AHandOffIsReadWholeOrNotAtAll) {
    struct Row {
        const char* name;
        std::string bytes;
        State state;
        Urls urls;
    };
    // Leaves room for two line feeds: with them the text is exactly kMaxUrlHandoffBytes long, and
    // one more 'u' is too many.
    const std::string longest(kMaxUrlHandoffBytes - 2, 'u');
    const std::vector<Row> rows = {
        {"nothing yet", "", State::INCOMPLETE, {}},
        {"no empty line yet", "tandrel://a\n", State::INCOMPLETE, {}},
        {"only shows the app", "\n", State::COMPLETE, {}},
        {"links in order, blanks around them dropped",
         " tandrel://a\r\n\ttandrel://b \n\n",
         State::COMPLETE,
         {"tandrel://a", "tandrel://b"}},
        {"a blank line ends it too, what follows is not read",
         "tandrel://a\n \r\ntandrel://b\n\n",
         State::COMPLETE,
         {"tandrel://a"}},
        {"exactly the limit", longest + "\n\n", State::COMPLETE, {longest}},
        {"one byte past the limit", longest + "u\n\n", State::REFUSED, {}},
        {"the limit reached without an end", std::string(kMaxUrlHandoffBytes, 'u'), State::REFUSED, {}},
        {"a line that is not UTF-8", "tandrel://a\ntandrel://\xc3\n\n", State::REFUSED, {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const UrlHandoff read = readUrlHandoff(row.bytes);
        EXPECT_EQ(read.state, row.state);
        EXPECT_EQ(read.urls, row.urls);
    }
}

TEST(OutsideLinks, WhatASecondLaunchWritesReadsBackTheSame) {
    // Written as they are, the empty text would end the hand-off early and "two\nlines" would read
    // back as two links, so neither may appear in the result.
    const Urls sent = {"tandrel://a", "  tandrel://b\t", "", "two\nlines", "tandrel://ç"};
    const auto written = writeUrlHandoff(sent);
    ASSERT_TRUE(written.has_value());
    const UrlHandoff read = readUrlHandoff(*written);
    EXPECT_EQ(read.state, State::COMPLETE);
    EXPECT_EQ(read.urls, (Urls{"tandrel://a", "tandrel://b", "tandrel://ç"}));
    // With its two line feeds this link would need one byte more than the limit.
    EXPECT_FALSE(writeUrlHandoff({std::string(kMaxUrlHandoffBytes - 1, 'u')}).has_value());
}

} // namespace
} // namespace tandrel::ios
