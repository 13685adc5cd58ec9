/*
 * Sends a content choice to the matching system picker and passes the answer to the controller,
 * and opens received files and folders in the system's viewers. Picker answers arrive later,
 * possibly after this object is gone, so each callback holds only a weak pointer to `self_` and
 * does nothing when that has expired. The controller is held by reference and must outlive this
 * object. The folder of the last document pick is remembered and becomes the starting place of the
 * next document picker.
 */
#include "desktop/services/IosContentPicker.h"

#include "desktop/services/IosPaths.h"
#include "platform/files/PrivateFiles.h"
#include "platform/xdg/XdgDirectories.h"
#include "runtime/Failure.h"

#include <filesystem>

namespace tandrel::ios {

namespace {

constexpr std::string_view kWindowBusy = "Açık pencereyi kapatıp yeniden dene.";
constexpr std::string_view kDirectoryFailed = "Kayıt klasörü açılamadı.";
constexpr std::string_view kPreviewFailed = "Dosya önizlemesi açılamadı. Dosyalar’dan açabilirsin.";

} // namespace

PickerPlaces desktopPickerPlaces() {
    return {platform::homeDirectory(), platform::userDirectory("PICTURES", "Pictures")};
}

IosContentPicker::IosContentPicker(IosPickerTarget& controller, std::shared_ptr<PickerSystem> system,
                                   PickerPlaces places)
    : controller_(controller), system_(std::move(system)), places_(std::move(places)),
      self_(std::make_shared<IosContentPicker*>(this)) {}

IosContentPicker::~IosContentPicker() = default;

// Reports the busy window itself, so a caller only has to return when this is false.
bool IosContentPicker::availableRoot() {
    if (!system_->canPresent()) {
        controller_.showError(std::string(kWindowBusy));
        return false;
    }
    return true;
}

std::function<void(std::vector<QUrl>)> IosContentPicker::documentsPicked() {
    // Locking the weak pointer succeeds only while the picker exists, as the picker holds the only
    // lasting strong reference.
    return [weak = std::weak_ptr<IosContentPicker*>(self_)](std::vector<QUrl> urls) {
        const auto self = weak.lock();
        if (self == nullptr) {
            return;
        }
        IosContentPicker& picker = **self;
        // The place is taken before the list is moved to the controller. Picking
        // /home/a/Docs/x.pdf makes the next document picker open at /home/a/Docs. An empty list
        // leaves the place as it was and is still passed on, unlike a media pick.
        if (!urls.empty() && urls.front().isLocalFile()) {
            // A picked folder's own parent, so the next picker shows it among its neighbours.
            const auto parent = std::filesystem::path(urls.front().toLocalFile().toStdString()).parent_path();
            if (!parent.empty()) {
                picker.lastPlace_ = parent.string();
            }
        }
        picker.controller_.addUrls(std::move(urls), transfer::TransferContentKind::FILE);
    };
}

void IosContentPicker::choose(ui::ContentChoice selected) {
    if (!availableRoot()) {
        return;
    }
    const std::string documents = lastPlace_.value_or(places_.home);
    // The overload with an error code keeps a failed lookup from throwing; it counts as no
    // pictures folder.
    std::error_code missing;
    // A dialog given a folder that does not exist opens wherever it likes; the home folder is near.
    const std::string media =
        std::filesystem::is_directory(places_.pictures, missing) ? places_.pictures : places_.home;
    switch (selected) {
    case ui::ContentChoice::MEDIA:
        system_->pickMedia(media, [weak = std::weak_ptr<IosContentPicker*>(self_)](std::vector<QUrl> picked) {
            // An empty list is a cancelled picker.
            if (const auto self = weak.lock(); self != nullptr && !picked.empty()) {
                (*self)->controller_.addMedia(std::move(picked));
            }
        });
        return;
    case ui::ContentChoice::FOLDER:
        // The first flag is the only difference from the files branch below: true for folders,
        // false for files. Both share one answer handler.
        system_->pickDocuments({true, true, documents}, documentsPicked());
        return;
    case ui::ContentChoice::FILES:
    case ui::ContentChoice::TEXT:
        system_->pickDocuments({false, true, documents}, documentsPicked());
        return;
    }
}

void IosContentPicker::openDirectory(const std::string& path) {
    // Creation comes first because the folder may not exist before the first transfer. A creation
    // failure and a refused preview show the same text.
    try {
        ensureIosDirectory(path);
    } catch (const runtime::Failure&) {
        controller_.showError(std::string(kDirectoryFailed));
        return;
    }
    // The file manager is a window of its own, so nothing on the app's window stands in its way.
    if (!system_->preview(QUrl::fromLocalFile(QString::fromStdString(path)))) {
        controller_.showError(std::string(kDirectoryFailed));
    }
}

void IosContentPicker::openFile(const QUrl& url) {
    // A URL that is not local gives an empty path, which skips the attribute lookup and goes
    // straight to the preview. Only an existing directory takes the folder route.
    const std::string path = url.isLocalFile() ? url.toLocalFile().toStdString() : std::string();
    const auto attributes = path.empty() ? std::nullopt : platform::files::attributesOf(path);
    if (attributes && attributes->type == platform::files::FileType::DIRECTORY) {
        openDirectory(path);
        return;
    }
    if (!system_->preview(url)) {
        controller_.showError(std::string(kPreviewFailed));
    }
}

} // namespace tandrel::ios
