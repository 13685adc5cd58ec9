#pragma once

#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>

namespace tandrel::testing {

// A fresh home directory for one test: HOME and every XDG variable point inside it, and all
// are put back (and the directory removed) when the test ends.
class TemporaryHome {
public:
    TemporaryHome() {
        std::string pattern = (std::filesystem::temp_directory_path() / "tandrel-home-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) {
            throw std::runtime_error("temporary home could not be made");
        }
        root_ = pattern;
        set("HOME", root_.string());
        set("XDG_DATA_HOME", (root_ / "data").string());
        set("XDG_CONFIG_HOME", (root_ / "config").string());
        set("XDG_CACHE_HOME", (root_ / "cache").string());
        set("XDG_STATE_HOME", (root_ / "state").string());
        // As a session gives it: there already, and the user's alone.
        std::filesystem::create_directory(root_ / "runtime");
        std::filesystem::permissions(root_ / "runtime", std::filesystem::perms::owner_all);
        set("XDG_RUNTIME_DIR", (root_ / "runtime").string());
        set("XDG_DOCUMENTS_DIR", (root_ / "Belgeler").string());
        set("XDG_PICTURES_DIR", (root_ / "Resimler").string());
        set("XDG_VIDEOS_DIR", (root_ / "Videolar").string());
    }

    TemporaryHome(const TemporaryHome&) = delete;
    TemporaryHome& operator=(const TemporaryHome&) = delete;

    ~TemporaryHome() {
        for (const auto& [name, value] : saved_) {
            if (value) {
                setenv(name.c_str(), value->c_str(), 1);
            } else {
                unsetenv(name.c_str());
            }
        }
        std::error_code ignored;
        std::filesystem::permissions(root_, std::filesystem::perms::owner_all, ignored);
        std::filesystem::remove_all(root_, ignored);
    }

    const std::filesystem::path& root() const { return root_; }

    // Sets a variable for this test only; none unsets it.
    void set(const std::string& name, const std::optional<std::string>& value) {
        if (!saved_.contains(name)) {
            const char* old = std::getenv(name.c_str());
            saved_[name] = old != nullptr ? std::optional<std::string>(old) : std::nullopt;
        }
        if (value) {
            setenv(name.c_str(), value->c_str(), 1);
        } else {
            unsetenv(name.c_str());
        }
    }

private:
    std::filesystem::path root_;
    std::map<std::string, std::optional<std::string>> saved_;
};

} // namespace tandrel::testing
