/*
 * Runs windowPlatformAvailable against a lookup backed by each row's map, so the answer does not
 * depend on the variables of the machine that runs the tests.
 */
#include "TandrelShare/ShareDisplay.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace tandrel::share {
namespace {

TEST(ShareDisplayTest, AWindowNeedsAPlatformOrADisplayServer) {
    struct Row {
        const char* name;
        std::map<std::string, QByteArray> environment;
        bool available;
    };
    const Row rows[] = {
        {"nothing set", {}, false},
        {"only empty values", {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}, {"QT_QPA_PLATFORM", ""}}, false},
        {"X11", {{"DISPLAY", ":0"}}, true},
        {"Wayland", {{"WAYLAND_DISPLAY", "wayland-0"}}, true},
        {"a platform named for Qt", {{"QT_QPA_PLATFORM", "offscreen"}}, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(windowPlatformAvailable([&](const char* name) {
                      const auto found = row.environment.find(name);
                      // An unset variable comes back as a null QByteArray, a blank one as an empty
                      // value; the first two rows expect both to count as absent.
                      return found == row.environment.end() ? QByteArray() : found->second;
                  }),
                  row.available);
    }
}

} // namespace
} // namespace tandrel::share
