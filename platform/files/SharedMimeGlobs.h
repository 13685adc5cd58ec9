#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace tandrel::platform {

// Media types of file names from the freedesktop.org shared MIME-info database (the "globs2"
// files of shared-mime-info): the highest weight wins, then the longest pattern. Read once.
class SharedMimeGlobs {
public:
    // Reads the given globs2 files; a missing one is skipped.
    explicit SharedMimeGlobs(const std::vector<std::filesystem::path>& files);

    // The database of the user and the system: $XDG_DATA_HOME, then $XDG_DATA_DIRS
    // (by default /usr/local/share and /usr/share), each with mime/globs2.
    static SharedMimeGlobs system();

    std::optional<std::string> mediaType(std::string_view fileName) const;

private:
    struct Glob {
        std::int32_t weight;
        std::string mediaType;
        std::string pattern;
        bool caseSensitive;
    };

    std::vector<Glob> globs_;
    // Most globs are "*.suffix": those are found by each dot suffix of a name, by their index in
    // globs_, so that a name is not matched against every glob; the others are matched one by one.
    std::unordered_map<std::string, std::vector<std::size_t>> bySuffix_;
    std::vector<std::size_t> others_;
};

} // namespace tandrel::platform
