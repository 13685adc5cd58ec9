#pragma once

#include <string>

namespace tandrel::ui {

// A received text or link opened for reading.
struct TextPreview {
    // The item's name.
    std::string title;
    // The text shown.
    std::string value;
    // The item is a link, so the preview offers to open it.
    bool link = false;
    // Only the beginning of the item is shown.
    bool truncated = false;

    bool operator==(const TextPreview&) const = default;
};

} // namespace tandrel::ui
