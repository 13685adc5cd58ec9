#pragma once

#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <vector>

namespace tandrel::ios::testing {

inline std::vector<std::string> splitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

// The marker lines that `action` writes to standard output; each must also reach the system log.
template <class Action> std::vector<std::string> backgroundLinesOf(Action&& action) {
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    action();
    const std::string out = ::testing::internal::GetCapturedStdout();
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(out, log);
    return splitLines(out);
}

} // namespace tandrel::ios::testing
