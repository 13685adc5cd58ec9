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
        // The plain characters the pattern starts and ends with, which any name it matches starts
        // and ends with: most names are told apart from a glob by them, without fnmatch, which in
        // a UTF-8 locale converts both texts to wide characters at every call.
        // Lengths, not views: a short pattern's characters move with the glob.
        std::size_t headLength = 0;
        std::size_t tailLength = 0;
        std::string_view head() const noexcept { return std::string_view(pattern).substr(0, headLength); }
        std::string_view tail() const noexcept { return std::string_view(pattern).substr(pattern.size() - tailLength); }
    };

    std::vector<Glob> globs_;
    // Most globs are "*.suffix": those are found by each dot suffix of a name, by their index in
    // globs_, so that a name is not matched against every glob; the others are matched one by one.
    std::unordered_map<std::string, std::vector<std::size_t>> bySuffix_;
    std::vector<std::size_t> others_;
};

} // namespace tandrel::platform
