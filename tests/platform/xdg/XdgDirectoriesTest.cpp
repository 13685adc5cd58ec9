/*
 * Checks where the XDG base and user directories are looked up, and what happens when a source is
 * missing or unusable. The tests change variables through a TemporaryHome and then call the lookup
 * functions, so the values have to be read at call time. For user directories a table pairs a
 * variable and a user-dirs.dirs text with the expected path.
 */
#include "platform/xdg/XdgDirectories.h"

#include "support/TemporaryHome.h"

#include <fstream>
#include <gtest/gtest.h>

namespace tandrel::platform {
namespace {

// The caller passes the folder that XDG_CONFIG_HOME names; under a TemporaryHome that is config
// below its root.
void writeUserDirs(const std::filesystem::path& config, const std::string& text) {
    std::filesystem::create_directories(config);
    std::ofstream(config / "user-dirs.dirs") << text;
}

TEST(XdgDirectoriesTest, baseDirectoriesComeFromAbsoluteVariablesElseFromHome) {
    testing::TemporaryHome home;
    const std::string root = home.root().string();
    EXPECT_EQ(dataHome(), root + "/data");
    EXPECT_EQ(configHome(), root + "/config");

    // A relative value counts as unset, just like the variable removed on the next line, so both
    // lookups fall back to paths under HOME.
    home.set("XDG_DATA_HOME", "relative/data");
    home.set("XDG_CONFIG_HOME", std::nullopt);
    EXPECT_EQ(dataHome(), root + "/.local/share");
    EXPECT_EQ(configHome(), root + "/.config");

    // Trailing slashes are dropped, which keeps joined paths free of doubled ones.
    home.set("HOME", root + "//");
    EXPECT_EQ(homeDirectory(), root);
}

TEST(XdgDirectoriesTest, userDirectoryTakesVariableThenUserDirsThenFallback) {
    struct Row {
        const char* name;
        std::optional<std::string> variable;
        std::optional<std::string> userDirs;
        std::string expected; // relative to the home root
    };
    // An unusable source passes the lookup on: the relative variable "Docs" gives way to the
    // file's $HOME/Belgeler, and a relative entry in the file gives way to Documents under the
    // home.
    const std::vector<Row> rows{
        {"variable wins", "/VAR/Docs/", "XDG_DOCUMENTS_DIR=\"$HOME/Belgeler\"\n", "!/VAR/Docs"},
        {"relative variable ignored", "Docs", "XDG_DOCUMENTS_DIR=\"$HOME/Belgeler\"\n", "/Belgeler"},
        {"user dirs under home", std::nullopt,
         "# comment\nXDG_DESKTOP_DIR=\"$HOME/Masaüstü\"\nXDG_DOCUMENTS_DIR=\"$HOME/Belgeler\"\n", "/Belgeler"},
        {"user dirs absolute", std::nullopt, "XDG_DOCUMENTS_DIR=\"/srv/belgeler/\"\n", "!/srv/belgeler"},
        {"user dirs relative ignored", std::nullopt, "XDG_DOCUMENTS_DIR=\"Belgeler\"\n", "/Documents"},
        {"no entry", std::nullopt, "XDG_MUSIC_DIR=\"$HOME/Müzik\"\n", "/Documents"},
        {"no file", std::nullopt, std::nullopt, "/Documents"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A new home for each row, so that no row sees the user-dirs.dirs of the one before.
        testing::TemporaryHome home;
        home.set("XDG_DOCUMENTS_DIR", row.variable);
        if (row.userDirs) {
            writeUserDirs(home.root() / "config", *row.userDirs);
        }
        // A leading "!" marks a path outside the home: "!/VAR/Docs" becomes /VAR/Docs, while
        // "/Belgeler" is appended to the home root.
        const std::string expected =
            row.expected.starts_with("!") ? row.expected.substr(1) : home.root().string() + row.expected;
        EXPECT_EQ(userDirectory("DOCUMENTS", "Documents"), expected);
    }
}

} // namespace
} // namespace tandrel::platform
