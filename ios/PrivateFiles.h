#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Small file operations of the app's own directories. Each looks at a path itself, never
// through a final symbolic link, and reports failure as a value for the caller to name.
namespace tandrel::ios::files {

enum class FileType {
    MISSING,
    REGULAR,
    DIRECTORY,
    SYMBOLIC_LINK,
    OTHER,
};

struct Attributes {
    FileType type;
    std::int64_t size;
};

// The path's own attributes; none when they cannot be read (a missing path among others).
std::optional<Attributes> attributesOf(const std::string& path);

// Whether anything at all is at the path, a dangling link included.
bool present(const std::string& path);

// Whether the path, links followed, names something.
bool exists(const std::string& path);

// The content of a regular file, at most maxBytes + 1 bytes so that the caller sees a file that
// grew; none when it cannot be opened or read, or is not a regular file itself.
std::optional<std::vector<std::uint8_t>> readBounded(const std::string& path, std::size_t maxBytes);

// Writes beside the path and renames into place, so readers see the old or the new content.
bool writeAtomically(const std::string& path, std::string_view content);

// Copies a regular file (never through a link) to a new file that must not exist yet, made 0600.
// Returns 0, or the error number of the step that failed; a partial target is removed.
int copyRegularFile(const std::string& source, const std::string& target);

// Removes a file, or a directory with everything in it, never following links inside.
bool removeTree(const std::string& path);

// The names in a directory, one level deep; none when it cannot be listed.
std::optional<std::vector<std::string>> listNames(const std::string& path);

} // namespace tandrel::ios::files
