#pragma once

#include "desktop/services/PickerSystem.h"
#include "transfer/model/TransferContentKind.h"
#include "ui/general/ContentChoice.h"

#include <QUrl>
#include <memory>
#include <optional>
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

// Where the pickers open: files and folders at the home folder until something was picked, then
// where the last pick was made; photos and videos at the pictures folder, or at the home folder
// while there is no pictures folder.
struct PickerPlaces {
    std::string home;
    std::string pictures;
};

// The user's home and pictures folders.
PickerPlaces desktopPickerPlaces();

// Connects the general transfer mode to the system's pickers and file viewer: opens the picker
// for a content choice, a browser at a directory, and a received file, and hands what the user
// picked to the controller; a folder is shown in the desktop's file manager. Failures reach the
// screen as the controller's error text; nothing is thrown. Main thread only.
class IosContentPicker {
public:
    IosContentPicker(IosPickerTarget& controller, std::shared_ptr<PickerSystem> system,
                     PickerPlaces places = desktopPickerPlaces());
    ~IosContentPicker();

    IosContentPicker(const IosContentPicker&) = delete;
    IosContentPicker& operator=(const IosContentPicker&) = delete;

    void choose(ui::ContentChoice selected);
    // Shows the directory, made private when missing, in the file manager.
    void openDirectory(const std::string& path);
    // Shows a received file, or a received folder in the file manager.
    void openFile(const QUrl& url);

private:
    bool availableRoot();
    std::function<void(std::vector<QUrl>)> documentsPicked();

    IosPickerTarget& controller_;
    std::shared_ptr<PickerSystem> system_;
    const PickerPlaces places_;
    // The folder of the last file or folder picked, where the next document picker opens.
    std::optional<std::string> lastPlace_;
    // Answers of pickers still on screen reach a picker that is gone no more.
    std::shared_ptr<IosContentPicker*> self_;
};

} // namespace tandrel::ios
