#include "desktop/services/IosContentPicker.h"

#include "desktop/services/IosPaths.h"
#include "platform/files/PrivateFiles.h"
#include "runtime/Failure.h"

namespace tandrel::ios {

namespace {

constexpr std::string_view kWindowBusy = "Açık pencereyi kapatıp yeniden dene.";
constexpr std::string_view kDirectoryFailed = "Kayıt klasörü açılamadı.";
constexpr std::string_view kPreviewFailed = "Dosya önizlemesi açılamadı. Dosyalar’dan açabilirsin.";

} // namespace

IosContentPicker::IosContentPicker(IosPickerTarget& controller, std::shared_ptr<PickerSystem> system)
    : controller_(controller), system_(std::move(system)), self_(std::make_shared<IosContentPicker*>(this)) {}

IosContentPicker::~IosContentPicker() = default;

bool IosContentPicker::availableRoot() {
    if (!system_->canPresent()) {
        controller_.showError(std::string(kWindowBusy));
        return false;
    }
    return true;
}

std::function<void(std::vector<QUrl>)> IosContentPicker::documentsPicked() {
    return [weak = std::weak_ptr<IosContentPicker*>(self_)](std::vector<QUrl> urls) {
        const auto self = weak.lock();
        if (self == nullptr) {
            return;
        }
        IosContentPicker& picker = **self;
        // Read when the answer comes: a browser opened the picker, or a choice did.
        if (picker.browsing_) {
            if (!urls.empty()) {
                picker.openFile(urls.front());
            }
            return;
        }
        picker.controller_.addUrls(std::move(urls), transfer::TransferContentKind::FILE);
    };
}

void IosContentPicker::choose(ui::ContentChoice selected) {
    browsing_ = false;
    if (!availableRoot()) {
        return;
    }
    switch (selected) {
    case ui::ContentChoice::MEDIA:
        system_->pickMedia([weak = std::weak_ptr<IosContentPicker*>(self_)](std::vector<QUrl> picked) {
            // An empty list is a cancelled picker.
            if (const auto self = weak.lock(); self != nullptr && !picked.empty()) {
                (*self)->controller_.addMedia(std::move(picked));
            }
        });
        return;
    case ui::ContentChoice::FOLDER:
        system_->pickDocuments({true, true, std::nullopt}, documentsPicked());
        return;
    case ui::ContentChoice::FILES:
    case ui::ContentChoice::TEXT:
        system_->pickDocuments({false, true, std::nullopt}, documentsPicked());
        return;
    }
}

void IosContentPicker::openDirectory(const std::string& path) {
    if (!availableRoot()) {
        return;
    }
    try {
        ensureIosDirectory(path);
    } catch (const runtime::Failure&) {
        controller_.showError(std::string(kDirectoryFailed));
        return;
    }
    browsing_ = true;
    system_->pickDocuments({false, false, path}, documentsPicked());
}

void IosContentPicker::openFile(const QUrl& url) {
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
