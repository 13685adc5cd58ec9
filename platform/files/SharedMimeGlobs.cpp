/*
 * Finds the media type of a file name from lines of the form weight:type:pattern, with optional
 * flags after them. The constructor parses the files into globs_ and then files each entry's index
 * under either bySuffix_ or others_. mediaType gathers candidates from both, restores their file
 * order, screens them by their plain head and tail, and runs fnmatch on what is left. Since the
 * two tables hold positions, globs_ must not be reordered once they are built.
 */
#include "platform/files/SharedMimeGlobs.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdlib>
#include <fnmatch.h>
#include <fstream>

namespace tandrel::platform {

namespace {

// ASCII only: the database's patterns are ASCII, and fnmatch compares bytes.
std::string asciiLower(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

// Splits at colons and keeps empty fields, so that positions hold: "50::x" gives "50", "" and "x".
// The results are views into the line and last only until it is next changed.
std::vector<std::string_view> fields(std::string_view line) {
    std::vector<std::string_view> out;
    std::size_t start = 0;
    while (true) {
        const auto colon = line.find(':', start);
        out.push_back(line.substr(start, colon == std::string_view::npos ? std::string_view::npos : colon - start));
        if (colon == std::string_view::npos) {
            return out;
        }
        start = colon + 1;
    }
}

void appendDirectories(std::vector<std::filesystem::path>& files, std::string_view list) {
    std::size_t start = 0;
    // With a trailing colon start equals the size, where substr still gives an empty piece, which
    // is skipped like any other empty entry.
    while (start <= list.size()) {
        const auto colon = list.find(':', start);
        const auto dir = list.substr(start, colon == std::string_view::npos ? std::string_view::npos : colon - start);
        if (!dir.empty()) {
            files.push_back(std::filesystem::path(dir) / "mime" / "globs2");
        }
        if (colon == std::string_view::npos) {
            break;
        }
        start = colon + 1;
    }
}

} // namespace

SharedMimeGlobs::SharedMimeGlobs(const std::vector<std::filesystem::path>& files) {
    for (const auto& file : files) {
        std::ifstream in(file);
        std::string line;
        while (std::getline(in, line)) {
            if (line.empty() || line.front() == '#') {
                continue;
            }
            const auto parts = fields(line);
            if (parts.size() < 3 || parts[2] == "__NOGLOBS__") {
                continue;
            }
            std::int32_t weight = 0;
            const auto [end, error] = std::from_chars(parts[0].data(), parts[0].data() + parts[0].size(), weight);
            // The whole field must be a number that fits: "50x" stops before the end, and an
            // overflow sets the error.
            if (error != std::errc() || end != parts[0].data() + parts[0].size()) {
                continue;
            }
            // Patterns without the flag are lowered once here, to be compared with the lowered
            // name in mediaType.
            const bool caseSensitive = parts.size() > 3 && parts[3].find("cs") != std::string_view::npos;
            globs_.push_back({weight, std::string(parts[1]),
                              caseSensitive ? std::string(parts[2]) : asciiLower(parts[2]), caseSensitive});
        }
    }
    for (std::size_t i = 0; i < globs_.size(); ++i) {
        const std::string_view pattern = globs_[i].pattern;
        // Before the first character fnmatch treats as special, and after the last (a "]" too, as
        // it may close a bracket).
        const auto first = pattern.find_first_of("*?[\\");
        const auto last = pattern.find_last_of("*?[]\\");
        // For "*.tar.gz" the star is both first and last, so the head is 0 and the tail 8 - 0 - 1
        // = 7, ".tar.gz". A pattern with no special character, such as "makefile", has its full
        // length, 8, for both.
        globs_[i].headLength = first == std::string_view::npos ? pattern.size() : first;
        globs_[i].tailLength = last == std::string_view::npos ? pattern.size() : pattern.size() - last - 1;
        // The search starts at 1 to pass over the leading star. "*.tar.gz" is filed under
        // ".tar.gz", while "*.[ch]" goes to the others, as its suffix is not fixed text.
        if (pattern.starts_with("*.") && pattern.find_first_of("*?[\\", 1) == std::string_view::npos) {
            bySuffix_[std::string(pattern.substr(1))].push_back(i);
        } else {
            others_.push_back(i);
        }
    }
}

SharedMimeGlobs SharedMimeGlobs::system() {
    std::vector<std::filesystem::path> files;
    if (const char* dataHome = std::getenv("XDG_DATA_HOME"); dataHome != nullptr && *dataHome != '\0') {
        appendDirectories(files, dataHome);
    } else if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
        files.push_back(std::filesystem::path(home) / ".local/share/mime/globs2");
    }
    // System directories come after the user's, so on a full tie of weight and length the user's
    // glob wins.
    const char* dataDirs = std::getenv("XDG_DATA_DIRS");
    appendDirectories(files, dataDirs != nullptr && *dataDirs != '\0' ? dataDirs : "/usr/local/share:/usr/share");
    return SharedMimeGlobs(files);
}

std::optional<std::string> SharedMimeGlobs::mediaType(std::string_view fileName) const {
    const std::string exact(fileName);
    const auto lower = asciiLower(fileName);
    // The globs that may match, in the database's order, which breaks ties.
    std::vector<std::size_t> candidates = others_;
    // Each dot starts a possible suffix: "a.tar.gz" is looked up as ".tar.gz" and ".gz". Both
    // spellings are tried because case-sensitive patterns are filed unlowered; lowering keeps the
    // length, so one dot position serves both.
    for (auto dot = exact.find('.'); dot != std::string::npos; dot = exact.find('.', dot + 1)) {
        for (const auto* name : {&exact, &lower}) {
            if (const auto found = bySuffix_.find(name->substr(dot)); found != bySuffix_.end()) {
                candidates.insert(candidates.end(), found->second.begin(), found->second.end());
            }
        }
    }
    // Sorting the indexes brings back file order across both tables. A name that is already lower
    // case finds the same globs twice, hence the removal of duplicates.
    std::sort(candidates.begin(), candidates.end());
    candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());
    const Glob* best = nullptr;
    for (const auto index : candidates) {
        const auto& glob = globs_[index];
        const std::string& name = glob.caseSensitive ? exact : lower;
        if (!name.starts_with(glob.head()) || !name.ends_with(glob.tail()) ||
            ::fnmatch(glob.pattern.c_str(), name.c_str(), 0) != 0) {
            continue;
        }
        // Strict comparisons keep the earlier glob on a tie. At equal weight "*.tar.gz", 8
        // characters, beats "*.gz" with 4.
        if (best == nullptr || glob.weight > best->weight ||
            (glob.weight == best->weight && glob.pattern.size() > best->pattern.size())) {
            best = &glob;
        }
    }
    return best == nullptr ? std::nullopt : std::optional(best->mediaType);
}

} // namespace tandrel::platform
