#pragma once

#include "TandrelShare/ShareDraftError.h"
#include "support/QStringPrinting.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QString>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <ostream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace tandrel::share::testing {

namespace fs = std::filesystem;

// One offscreen application for the whole test binary: the controller needs its event loop and
// the window its platform. It is deleted when the tests end (ShareTestApplication.cpp), before
// the process's exit handlers, which Qt's own objects must not outlive.
inline QGuiApplication*& applicationSlot() {
    static QGuiApplication* application = nullptr;
    return application;
}

inline void ensureApplication() {
    static int argc = 1;
    static char name[] = "tandrel_test_TandrelShare";
    static char* argv[] = {name, nullptr};
    if (applicationSlot() == nullptr) {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        applicationSlot() = new QGuiApplication(argc, argv);
    }
}

// A temporary HOME with every XDG directory inside it; nothing of the real home is touched.
class TemporaryHome {
public:
    TemporaryHome() {
        std::string pattern = (fs::temp_directory_path() / "tandrel-share-test-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            throw std::runtime_error("no temporary directory");
        }
        root_ = pattern;
        for (const char* sub : {"home", "data", "config", "cache", "state", "runtime", "src"}) {
            fs::create_directories(root_ / sub);
        }
        fs::permissions(root_ / "runtime", fs::perms::owner_all, fs::perm_options::replace);
        ::setenv("HOME", (root_ / "home").c_str(), 1);
        ::setenv("XDG_DATA_HOME", (root_ / "data").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (root_ / "config").c_str(), 1);
        ::setenv("XDG_CACHE_HOME", (root_ / "cache").c_str(), 1);
        ::setenv("XDG_STATE_HOME", (root_ / "state").c_str(), 1);
        ::setenv("XDG_RUNTIME_DIR", (root_ / "runtime").c_str(), 1);
        ::setenv("XDG_DOCUMENTS_DIR", (root_ / "home").c_str(), 1);
    }
    TemporaryHome(const TemporaryHome&) = delete;
    TemporaryHome& operator=(const TemporaryHome&) = delete;
    ~TemporaryHome() {
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }

    const fs::path& root() const { return root_; }
    fs::path data() const { return root_ / "data"; }
    // Where the test keeps the user's own files.
    fs::path source() const { return root_ / "src"; }

private:
    fs::path root_;
};

inline void writeFile(const fs::path& path, const std::string& content) {
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out << content;
}

inline std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

inline unsigned mode(const fs::path& path) {
    struct stat status {};
    ::lstat(path.c_str(), &status);
    return status.st_mode & 07777;
}

inline std::vector<std::string> names(const fs::path& directory) {
    std::vector<std::string> found;
    for (const auto& entry : fs::directory_iterator(directory)) {
        found.push_back(entry.path().filename().string());
    }
    std::sort(found.begin(), found.end());
    return found;
}

// Runs `call`, which must fail with the share error `kind`.
inline void expectShareError(ShareDraftError::Kind kind, const std::function<void()>& call) {
    try {
        call();
        ADD_FAILURE() << "no failure, expected code " << static_cast<int>(kind);
    } catch (const ShareDraftError& error) {
        EXPECT_EQ(error.kind(), kind) << error.what();
    }
}

// Runs the main event loop until `done` holds; false when it did not within the bound.
inline bool processEventsUntil(const std::function<bool()>& done) {
    constexpr int kMaxRounds = 5'000; // 5 s at most
    for (int round = 0; round < kMaxRounds; ++round) {
        QCoreApplication::processEvents();
        if (done()) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

} // namespace tandrel::share::testing
