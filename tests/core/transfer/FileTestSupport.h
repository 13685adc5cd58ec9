/*
 * Gives file tests a throwaway directory, small helpers to write, read, hash and inspect files,
 * and checks for the two exception types that file code throws. A test normally creates a
 * ScratchDir first and builds its paths from it, because constructing one also redirects the
 * process's home variables. The expect helpers record a test failure and return, so the rest of
 * the test still runs.
 */
#pragma once

#include "TransferTestSupport.h"

#include "crypto/Blake2b.h"
#include "transfer/files/IosFileFailure.h"
#include "transfer/model/ContentAccessException.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace tandrel::transfer::test {

namespace fs = std::filesystem;

// A private temporary directory, removed with everything in it. HOME and the XDG variables point
// into it so that nothing under test can reach the real home directory.
class ScratchDir {
public:
    ScratchDir() {
        // mkdtemp replaces the six X characters in place, so it needs a writable string, and the
        // same string then holds the real path.
        std::string pattern = (fs::temp_directory_path() / "tandrel-files-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            throw std::runtime_error("mkdtemp failed");
        }
        path_ = pattern;
        // The environment belongs to the whole process, so the ScratchDir constructed last decides
        // where these variables point.
        fs::create_directories(path_ / "home");
        ::setenv("HOME", (path_ / "home").c_str(), 1);
        for (const char* name : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DOCUMENTS_DIR"}) {
            ::setenv(name, (path_ / "home").c_str(), 1);
        }
    }
    ~ScratchDir() {
        std::error_code ignored;
        // A test may have taken permissions away from the directory; without the owner's bits
        // remove_all could not list or delete what is inside. The error_code overloads keep
        // filesystem errors from being thrown out of the destructor.
        fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ignored);
        fs::remove_all(path_, ignored);
    }
    // A copy would remove the same directory a second time, while the other object may still be
    // using it.
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    const fs::path& path() const { return path_; }
    fs::path operator/(std::string_view name) const { return path_ / name; }

private:
    fs::path path_;
};

inline void writeFile(const fs::path& path, std::string_view content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
}

inline std::string readFile(const fs::path& path) {
    // A file that cannot be opened reads as an empty string, the same as an empty file.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline std::vector<std::uint8_t> bytes(std::string_view text) {
    return std::vector<std::uint8_t>(text.begin(), text.end());
}

inline std::vector<std::uint8_t> digestOf(std::string_view text) {
    return crypto::Blake2b::hash256(bytes(text));
}

inline unsigned modeOf(const fs::path& path) {
    struct stat status {};
    // lstat describes a symbolic link itself, not its target. The mask drops the file type and
    // keeps the permission, setuid, setgid and sticky bits, so 0100600 becomes 0600.
    EXPECT_EQ(::lstat(path.c_str(), &status), 0);
    return status.st_mode & 07777;
}

// Runs `call` and expects an IosFileFailure with the errno (by its Linux name) and the step word.
template <class Call> void expectFileFailure(Call&& call, int code, std::string_view word) {
    // With code 2 and word "open" the message must be exactly "file open failed (errno 2)". An
    // exception of another type is not caught here and reaches the test.
    try {
        call();
        ADD_FAILURE() << "nothing thrown; expected file " << word << " failed";
    } catch (const IosFileFailure& failure) {
        EXPECT_EQ(failure.code(), code) << failure.what();
        EXPECT_EQ(std::string(failure.what()),
                  "file " + std::string(word) + " failed (errno " + std::to_string(code) + ")");
    }
}

// Runs `call` and expects a ContentAccessException with the reason and message.
template <class Call> void expectAccess(Call&& call, ContentAccessFailure reason, std::string_view message) {
    try {
        call();
        ADD_FAILURE() << "nothing thrown; expected " << message;
    } catch (const ContentAccessException& failure) {
        EXPECT_EQ(failure.reason(), reason);
        EXPECT_EQ(std::string_view(failure.what()), message);
    }
}

} // namespace tandrel::transfer::test
