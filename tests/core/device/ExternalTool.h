#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <span>
#include <string>

namespace tandrel::testing {

// Runs command with bytes in a temporary file whose path replaces "{}" in the command, and returns
// its standard output. Independent tools (b2sum, Python) check our encoders.
inline std::string runWithInputFile(const std::string& command, std::span<const std::uint8_t> bytes) {
    std::string path = (std::filesystem::temp_directory_path() / "tandrel-device-XXXXXX").string();
    const int fd = ::mkstemp(path.data());
    if (fd < 0) {
        ADD_FAILURE() << "mkstemp failed";
        return {};
    }
    ::close(fd);
    {
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    std::string line = command;
    line.replace(line.find("{}"), 2, "'" + path + "'");
    std::string output;
    if (FILE* pipe = ::popen(line.c_str(), "r")) {
        char buffer[4096];
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) {
            output.append(buffer, n);
        }
        EXPECT_EQ(::pclose(pipe), 0) << line;
    } else {
        ADD_FAILURE() << "popen failed: " << line;
    }
    std::filesystem::remove(path);
    return output;
}

} // namespace tandrel::testing
