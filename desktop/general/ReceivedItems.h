#pragma once

#include <string>
#include <string_view>

// Where a received item lies and whether it may be opened. A received item is data from another
// device: it is handed to the desktop's opener only when it is a plain file of a known document
// or media type, never run; every other file is shown in its folder. Its path stays under the
// receive folder, checked without following links.
namespace tandrel::ios {

enum class ReceivedItemKind {
    // A plain document or media file that a viewer may open.
    FILE,
    FOLDER,
    // Anything else (a program, a script, a launcher, a package, an unknown type): shown in its
    // folder, never opened.
    OTHER,
};

struct ReceivedItem {
    std::string path;
    ReceivedItemKind kind;
};

// A saved path relative to the receive folder: no leading "/", no empty, "." or ".." step, no
// "\". Anything else is an argument error.
void requireCleanSavedPath(std::string_view savedPath);

// Checks the item on disk without following links: the receive folder must be a folder, every
// step below it must exist and none may be a link ("received root changed", "received path
// changed"); the item itself must be a plain file or a folder. Blocking; any thread.
ReceivedItem checkReceivedItem(const std::string& root, const std::string& savedPath);

// Whether the desktop's opener may have the file: a document or media type the allow-list
// knows, by its name and its first bytes, and nothing that would run (execute bits, a script's
// "#!", a program's header).
bool openableFile(const std::string& path);

} // namespace tandrel::ios
