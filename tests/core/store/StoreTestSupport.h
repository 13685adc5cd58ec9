#pragma once

#include "store/TandrelDb.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace tandrel::store::testing {

// A private temporary directory, removed with everything in it.
struct TempDir : tandrel::testing::TempDir {
    TempDir() : tandrel::testing::TempDir("tandrel-store") {}
};

inline std::filesystem::path fixturePath(const std::string& name) {
    return std::filesystem::path(TANDREL_SOURCE_DIR) / "tests/core/store/fixtures" / name;
}

inline std::string readFile(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Runs a script through the sqlite3 shell on a database file and returns what it printed; the
// shell is the independent view of the file.
inline std::string sqliteShell(const std::filesystem::path& database, const std::string& script) {
    const auto scriptFile = database.parent_path() / "shell-script.sql";
    {
        std::ofstream out(scriptFile);
        out << script << "\n";
    }
    const std::string command = "sqlite3 -batch '" + database.string() + "' < '" + scriptFile.string() + "' 2>&1";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) {
        throw std::runtime_error("popen failed");
    }
    std::string output;
    char buffer[4096];
    std::size_t read = 0;
    while ((read = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) {
        output.append(buffer, read);
    }
    const int status = ::pclose(pipe);
    std::filesystem::remove(scriptFile);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        ADD_FAILURE() << "sqlite3 failed: " << output;
    }
    return output;
}

inline std::vector<std::uint8_t> bytes(std::size_t size, std::uint8_t fill) {
    return std::vector<std::uint8_t>(size, fill);
}

// A handle on a fresh database file in a temporary directory.
class StoreTest : public ::testing::Test {
protected:
    StoreTest() : driver_(TandrelDb::driver(dir_.path())), db_(TandrelDb::create(driver_)) {}

    const TandrelQueries& q() const { return db_->tandrelQueries(); }
    std::filesystem::path file() const { return dir_.path() / TandrelDb::kFileName; }
    std::string shell(const std::string& script) const { return sqliteShell(file(), script); }

    // A receiving job with the given transfer id; returns its row id.
    std::int64_t insertJob(std::string_view transferId, std::uint8_t keyFill = 7,
                           std::string_view direction = "RECEIVE", std::int64_t at = 1000) const {
        const auto key = bytes(32, keyFill);
        const auto manifest = bytes(4, 0x20);
        q().insertTransfer(transferId, key, "Peer", direction, manifest, std::string(64, 'a'), "/root", at, at);
        return q().transferByKey(key, direction, transferId).executeAsOne().id;
    }

    TempDir dir_;
    std::shared_ptr<SqlDriver> driver_;
    std::unique_ptr<TandrelDb> db_;
};

} // namespace tandrel::store::testing
