#pragma once

#include <string>
#include <string_view>

// Where a received item lies and whether it may be opened. A received item is data from another
// device: it is opened only when it is a plain file, never run; its path stays under the receive
// folder, checked without following links.
namespace tandrel::ios {

enum class ReceivedItemKind {
    // A plain file that a viewer may open.
    FILE,
    FOLDER,
    // A program, a script or a launcher: shown in its folder, never opened.
    RUNNABLE,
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

// Whether opening the file would run something: execute bits, a launcher (".desktop"), a script
// ("#!") or a program by its first bytes or its type.
bool runnableFile(const std::string& path);

} // namespace tandrel::ios
