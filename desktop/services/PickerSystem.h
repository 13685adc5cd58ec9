#pragma once

#include <QUrl>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tandrel::ios {

struct DocumentPickerRequest {
    // Folders instead of files.
    bool folders;
    // Several at a time.
    bool multiple;
    // The directory the picker opens at; none leaves it to the system.
    std::optional<std::string> directory;
};

// The system's pickers and file viewer, as the content picker presents them. Everything runs on
// the main thread; a picker's answer comes after it has closed.
class PickerSystem {
public:
    virtual ~PickerSystem() = default;

    // There is a window to present from and nothing else is presented over it.
    virtual bool canPresent() const = 0;
    // `picked` runs only when the user picked something, never on cancel.
    virtual void pickDocuments(const DocumentPickerRequest& request, std::function<void(std::vector<QUrl>)> picked) = 0;
    // Photos and videos without a limit, opened at `directory` when given; `picked` runs with an
    // empty list on cancel.
    virtual void pickMedia(const std::optional<std::string>& directory,
                           std::function<void(std::vector<QUrl>)> picked) = 0;
    // Shows a file in the system's viewer, a folder in the file manager; false when it cannot.
    virtual bool preview(const QUrl& url) = 0;
};

} // namespace tandrel::ios
