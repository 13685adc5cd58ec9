/*
 * Looks up the user's directories by trying sources in turn and taking the first that gives an
 * absolute path: the environment, then the account entry for the home directory or user-dirs.dirs
 * for a user directory. The other lookups fall back to a path below homeDirectory(), so its
 * StateError passes through them when no earlier source answers. Nothing is cached, so each call
 * sees the environment as it then stands.
 */
#include "platform/xdg/XdgDirectories.h"

#include "runtime/Failure.h"

#include <cstdlib>
#include <fstream>
#include <optional>
#include <pwd.h>
#include <unistd.h>
#include <vector>

namespace tandrel::platform {

namespace {

// Bounds the lines read from user-dirs.dirs, a small file written by xdg-user-dirs-update.
constexpr std::size_t kMaxUserDirsLines = 1024;

std::string withoutTrailingSlash(std::string path) {
    // Stopping at one character keeps the root: "/" stays "/", while "/a//" becomes "/a".
    while (path.size() > 1 && path.back() == '/') {
        path.pop_back();
    }
    return path;
}

std::optional<std::string> absoluteEnvironment(const char* name) {
    const char* value = std::getenv(name);
    // An empty value has the terminator as its first character, so it counts as absent, like a
    // relative one.
    if (value == nullptr || value[0] != '/') {
        return std::nullopt;
    }
    return withoutTrailingSlash(value);
}

std::optional<std::string> accountHome() {
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf gives -1 when the system names no limit, hence the fixed size.
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    // An account without an entry gives a zero return with a null `found`, so both are tested.
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr ||
        found->pw_dir == nullptr || found->pw_dir[0] != '/') {
        return std::nullopt;
    }
    return withoutTrailingSlash(found->pw_dir);
}

// The value of `XDG_<key>_DIR="..."` in user-dirs.dirs: "$HOME/..." or an absolute path.
std::optional<std::string> userDirsEntry(const std::string& variable) {
    std::ifstream file(configHome() + "/user-dirs.dirs");
    std::string line;
    for (std::size_t count = 0; count < kMaxUserDirsLines && std::getline(file, line); ++count) {
        const std::string prefix = variable + "=\"";
        // The size test asks for a closing quote besides the opening one; a line that stops right
        // after `="` would otherwise pass and make the length below wrap.
        if (!line.starts_with(prefix) || line.size() < prefix.size() + 1 || line.back() != '"') {
            continue;
        }
        std::string value = line.substr(prefix.size(), line.size() - prefix.size() - 1);
        if (value == "$HOME") {
            return homeDirectory();
        }
        if (value.starts_with("$HOME/")) {
            // Dropping five characters leaves the slash: "$HOME/Resimler" gives "/Resimler" to
            // append.
            return withoutTrailingSlash(homeDirectory() + value.substr(5));
        }
        if (value.starts_with("/")) {
            return withoutTrailingSlash(value);
        }
    }
    // Reached for a missing file too, since the first getline then fails.
    return std::nullopt;
}

} // namespace

std::string homeDirectory() {
    if (auto home = absoluteEnvironment("HOME")) {
        return *home;
    }
    if (auto home = accountHome()) {
        return *home;
    }
    throw runtime::StateError("home directory unavailable");
}

std::string dataHome() {
    if (auto data = absoluteEnvironment("XDG_DATA_HOME")) {
        return *data;
    }
    return homeDirectory() + "/.local/share";
}

std::string configHome() {
    if (auto config = absoluteEnvironment("XDG_CONFIG_HOME")) {
        return *config;
    }
    return homeDirectory() + "/.config";
}

std::string userDirectory(std::string_view key, std::string_view fallback) {
    const std::string variable = "XDG_" + std::string(key) + "_DIR";
    if (auto directory = absoluteEnvironment(variable.c_str())) {
        return *directory;
    }
    if (auto directory = userDirsEntry(variable)) {
        return *directory;
    }
    return homeDirectory() + "/" + std::string(fallback);
}

} // namespace tandrel::platform
