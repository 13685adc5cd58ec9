/*
 * Creates a uniquely named directory on construction and deletes its whole tree on destruction, so
 * its path is usable only during the object's lifetime.
 */
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>

namespace tandrel::testing {

// A private temporary directory, removed with everything in it. Tests and benchmarks share it.
class TempDir {
public:
    explicit TempDir(const std::string& prefix = "tandrel") {
        std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
        // mkdtemp replaces the six X's in place, so pattern holds the real name only after this
        // succeeds.
        if (::mkdtemp(pattern.data()) == nullptr) {
            throw std::runtime_error("mkdtemp failed");
        }
        path_ = pattern;
    }
    ~TempDir() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    // A copy's destructor would delete the directory while the original still uses it.
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

} // namespace tandrel::testing
