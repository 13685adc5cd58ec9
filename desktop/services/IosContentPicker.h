#pragma once

#include "desktop/services/PickerSystem.h"
#include "transfer/model/TransferContentKind.h"
#include "ui/general/ContentChoice.h"

#include <QUrl>
#include <memory>
#include <string>
#include <vector>

namespace tandrel::ios {

// What the picker hands to the app transfer controller.
class IosPickerTarget {
public:
    virtual ~IosPickerTarget() = default;

    virtual void showError(const std::string& text) = 0;
    // Picked files or folders; the controller reads them in place.
    virtual void addUrls(std::vector<QUrl> urls, transfer::TransferContentKind kind) = 0;
    // Picked photos and videos; the controller makes its own copies of them.
    virtual void addMedia(std::vector<QUrl> picked) = 0;
};

// Connects the general transfer mode to the system's pickers and file viewer: opens the picker
// for a content choice, a browser at a directory, and a received file, and hands what the user
// picked to the controller. Failures reach the screen as the controller's error text; nothing is
// thrown. Main thread only.
class IosContentPicker {
public:
    IosContentPicker(IosPickerTarget& controller, std::shared_ptr<PickerSystem> system);
    ~IosContentPicker();

    IosContentPicker(const IosContentPicker&) = delete;
    IosContentPicker& operator=(const IosContentPicker&) = delete;

    void choose(ui::ContentChoice selected);
    // A browser at the directory, made private when missing; a file picked there is opened.
    void openDirectory(const std::string& path);
    // Shows a received file; a folder is browsed instead.
    void openFile(const QUrl& url);

    // The document picker on screen was opened as a browser.
    bool browsing() const noexcept { return browsing_; }

private:
    bool availableRoot();
    std::function<void(std::vector<QUrl>)> documentsPicked();

    IosPickerTarget& controller_;
    std::shared_ptr<PickerSystem> system_;
    bool browsing_ = false;
    // Answers of pickers still on screen reach a picker that is gone no more.
    std::shared_ptr<IosContentPicker*> self_;
};

} // namespace tandrel::ios
