#pragma once

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>

namespace tandrel::testing {

// HOME and every XDG variable of the whole test process in one temporary directory, set before
// the process makes its Qt application object, so that nothing the toolkit caches lands in the
// real home. Made on first use, removed when the process ends. A test that needs a fresh home
// of its own still makes a TemporaryHome on top of it.
inline const std::filesystem::path& useProcessHome() {
    struct Home {
        Home() {
            std::string pattern = (std::filesystem::temp_directory_path() / "tandrel-process-XXXXXX").string();
            if (mkdtemp(pattern.data()) == nullptr) {
                throw std::runtime_error("temporary process home could not be made");
            }
            root = pattern;
            for (const char* name :
                 {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME", "XDG_RUNTIME_DIR"}) {
                const std::filesystem::path dir = root / name;
                std::filesystem::create_directories(dir);
                std::filesystem::permissions(dir, std::filesystem::perms::owner_all);
                setenv(name, dir.c_str(), 1);
            }
            setenv("XDG_DOCUMENTS_DIR", (root / "HOME" / "Documents").c_str(), 1);
        }
        ~Home() {
            std::error_code ignored;
            std::filesystem::remove_all(root, ignored);
        }
        std::filesystem::path root;
    };
    static const Home home;
    return home.root;
}

} // namespace tandrel::testing
