/*
 * Checks which name systemDeviceName gives for the machine-info file at a path: a PRETTY_HOSTNAME
 * that names something, stripped of matching quotes, or else Qt's machine host name, which is read
 * at run time so that the rows hold on whatever machine runs them.
 */
#include "desktop/services/SystemDeviceName.h"

#include "support/TempDir.h"

#include <QString>
#include <QSysInfo>
#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <string>

namespace tandrel::ios {
namespace {

TEST(SystemDeviceNameTest, ThePrettyHostNameWinsWhenItNamesSomething) {
    const std::string host = QSysInfo::machineHostName().toStdString();
    struct Row {
        const char* name;
        // None: no file at all.
        std::optional<std::string> machineInfo;
        std::string expected;
    };
    const Row rows[] = {
        {"double quotes", "CHASSIS=laptop\nPRETTY_HOSTNAME=\"Ayşe’nin Dizüstüsü\"\n", "Ayşe’nin Dizüstüsü"},
        {"single quotes", "PRETTY_HOSTNAME='Çalışma Masası'\n", "Çalışma Masası"},
        {"no quotes", "PRETTY_HOSTNAME=ofis\n", "ofis"},
        {"unmatched quotes are part of the name", "PRETTY_HOSTNAME=\"ofis'\n", "\"ofis'"},
        {"a blank name is no name", "PRETTY_HOSTNAME=\"  \"\n", host},
        {"an empty name is no name", "PRETTY_HOSTNAME=\n", host},
        {"other keys only", "CHASSIS=desktop\nICON_NAME=computer\n", host},
        {"no file", std::nullopt, host},
    };
    tandrel::testing::TempDir dir("tandrel-device-name");
    int n = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A path for each row: with a shared one, the "no file" row would find the text left by
        // the row before it.
        const auto path = dir.path() / ("machine-info-" + std::to_string(n++));
        if (row.machineInfo) {
            // The unnamed stream closes at the end of this statement, so the text is written out
            // before the file is read.
            std::ofstream(path) << *row.machineInfo;
        }
        EXPECT_EQ(systemDeviceName(path.string()), row.expected);
    }
}

} // namespace
} // namespace tandrel::ios
