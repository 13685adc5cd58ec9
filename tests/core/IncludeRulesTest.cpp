// The layering rules: core never includes Qt; libsodium is reached only from core/crypto,
// SQLite only from core/store, Avahi only from platform/dnssd, and nothing below ui/ and desktop/
// includes Qt. Inside core/transfer, the model stands on nothing of the other rooms, streaming and
// files know nothing of the coordinator, and the store sees only the model; sessions need nothing
// of the transfer layer. In the app layer the two modes meet only at the hand-over seam, nothing
// reaches up into the shell, the services serve both modes without knowing either, and the
// screens know nothing of the app layer.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct Rule {
    const char* name;
    std::regex header;
    std::vector<std::string> allowedDirs; // relative to the source root
};

std::vector<std::string> violations(const std::vector<std::string>& scannedDirs, const Rule& rule) {
    const fs::path root(TANDREL_SOURCE_DIR);
    std::vector<std::string> found;
    for (const auto& dir : scannedDirs) {
        // A room that moved must be named again in its rule, not silently skipped.
        if (!fs::is_directory(root / dir)) {
            found.push_back(dir + ": no such folder");
            continue;
        }
        for (const auto& entry : fs::recursive_directory_iterator(root / dir)) {
            const auto ext = entry.path().extension();
            if (!entry.is_regular_file() || (ext != ".h" && ext != ".cpp")) {
                continue;
            }
            const auto rel = fs::relative(entry.path(), root).generic_string();
            bool allowed = false;
            for (const auto& a : rule.allowedDirs) {
                allowed = allowed || rel.rfind(a + "/", 0) == 0;
            }
            if (allowed) {
                continue;
            }
            std::ifstream in(entry.path());
            std::string line;
            const std::regex include(R"(^\s*#\s*include\s*[<"]([^>"]+)[>"])");
            std::smatch m;
            while (std::getline(in, line)) {
                if (std::regex_search(line, m, include) && std::regex_search(m[1].str(), rule.header)) {
                    found.push_back(rel + ": " + m[1].str());
                }
            }
        }
    }
    return found;
}

TEST(IncludeRules, LibrariesStayInTheirLayers) {
    const std::vector<std::string> lower{"core", "platform"};
    const Rule rules[] = {
        {"no Qt below ui and desktop", std::regex(R"(^Q[A-Za-z]*(/|$)|^Qt)"), {}},
        {"libsodium only in crypto", std::regex(R"(^sodium(\.h|/))"), {"core/crypto"}},
        {"SQLite only in store", std::regex(R"(^sqlite3)"), {"core/store"}},
        {"Avahi only in the DNS-SD layer", std::regex(R"(^avahi-)"), {"platform/dnssd"}},
    };
    for (const auto& rule : rules) {
        SCOPED_TRACE(rule.name);
        for (const auto& violation : violations(lower, rule)) {
            ADD_FAILURE() << violation;
        }
    }
}

TEST(IncludeRules, TransferRoomsStayApart) {
    struct RoomRule {
        const char* name;
        std::vector<std::string> scanned;
        std::regex header;
    };
    const RoomRule rules[] = {
        {"the model includes no other room",
         {"core/transfer/model"},
         std::regex(R"(^transfer/(stream|coordinator|files)/)")},
        {"streaming and files include nothing of the coordinator",
         {"core/transfer/stream", "core/transfer/files"},
         std::regex(R"(^transfer/coordinator/)")},
        {"the store includes only the model of the transfer layer",
         {"core/store"},
         std::regex(R"(^transfer/(?!model/))")},
        {"sessions and the layers below them include nothing of the transfer layer",
         {"core/session", "core/runtime", "core/crypto", "core/noise"},
         std::regex(R"(^transfer/)")},
        {"nothing is left in the transfer layer's top directory",
         {"core", "platform", "desktop", "ui"},
         std::regex(R"(^transfer/[^/]+$)")},
    };
    for (const auto& rule : rules) {
        SCOPED_TRACE(rule.name);
        for (const auto& violation : violations(rule.scanned, Rule{rule.name, rule.header, {}})) {
            ADD_FAILURE() << violation;
        }
    }
}

TEST(IncludeRules, AppRoomsStayApart) {
    struct RoomRule {
        const char* name;
        std::vector<std::string> scanned;
        std::regex header;
    };
    const RoomRule rules[] = {
        {"the general mode includes nothing of the computer mode but its hand-over seam",
         {"desktop/general"},
         std::regex(R"(^desktop/computer/(?!ComputerMode\.h$))")},
        {"the computer mode includes nothing of the general mode",
         {"desktop/computer"},
         std::regex(R"(^desktop/general/)")},
        {"nothing below the shell includes it",
         {"desktop/general", "desktop/computer", "desktop/services"},
         std::regex(R"(^desktop/shell/)")},
        {"the services include neither mode",
         {"desktop/services"},
         std::regex(R"(^desktop/(general|computer)/)")},
        {"the screens include nothing of the app layer",
         {"ui"},
         std::regex(R"(^desktop/)")},
        {"the kit includes no screen",
         {"ui/kit"},
         std::regex(R"(^ui/(general|computer|shell)/)")},
        {"the general screen includes nothing of the computer screens",
         {"ui/general"},
         std::regex(R"(^ui/(computer|shell)/)")},
        {"the computer screens include nothing of the general screen",
         {"ui/computer"},
         std::regex(R"(^ui/(general|shell)/)")},
    };
    for (const auto& rule : rules) {
        SCOPED_TRACE(rule.name);
        for (const auto& violation : violations(rule.scanned, Rule{rule.name, rule.header, {}})) {
            ADD_FAILURE() << violation;
        }
    }
}

// The room rules match include paths from the source root, so the app layer and the screens spell
// every include of their own that way: a relative path ("../computer/X.h") or a bare name that an
// include directory happens to find would slip past them.
TEST(IncludeRules, AppLayerIncludesAreSpelledFromTheRoot) {
    const fs::path root(TANDREL_SOURCE_DIR);
    const std::regex fromRoot(R"(^(desktop|ui|platform|crypto|noise|wire|device|store|session|transfer|runtime)/)");
    const std::regex generated(R"(^moc_[A-Za-z0-9_]+\.cpp$|^[A-Za-z0-9_]+\.moc$)");
    const std::regex include(R"re(^\s*#\s*include\s*"([^"]+)")re");
    for (const char* dir : {"desktop", "ui"}) {
        for (const auto& entry : fs::recursive_directory_iterator(root / dir)) {
            const auto ext = entry.path().extension();
            if (!entry.is_regular_file() || (ext != ".h" && ext != ".cpp")) {
                continue;
            }
            std::ifstream in(entry.path());
            std::string line;
            std::smatch m;
            while (std::getline(in, line)) {
                if (!std::regex_search(line, m, include)) {
                    continue;
                }
                const std::string header = m[1].str();
                const bool spelled = std::regex_search(header, fromRoot) && header.find("..") == std::string::npos;
                if (!spelled && !std::regex_search(header, generated)) {
                    ADD_FAILURE() << fs::relative(entry.path(), root).generic_string() << ": " << header;
                }
            }
        }
    }
}

// Every file of the app layer and the screens sits in a room; only the build file stays on top.
TEST(IncludeRules, NoFileOutsideTheRooms) {
    const fs::path root(TANDREL_SOURCE_DIR);
    for (const char* dir : {"desktop", "ui"}) {
        SCOPED_TRACE(dir);
        for (const auto& entry : fs::directory_iterator(root / dir)) {
            if (!entry.is_directory() && entry.path().filename() != "CMakeLists.txt") {
                ADD_FAILURE() << fs::relative(entry.path(), root).generic_string();
            }
        }
    }
}

} // namespace
