#pragma once

#include "desktop/services/PickerSystem.h"

namespace tandrel::ios {

// Qt's file dialogs for the pickers and the desktop's default application as the file viewer.
// The dialogs are widgets: the app runs a QApplication (makeDesktopApplication). The folder
// dialog takes several folders at once.
class QtPickerSystem final : public PickerSystem {
public:
    bool canPresent() const override;
    void pickDocuments(const DocumentPickerRequest& request, std::function<void(std::vector<QUrl>)> picked) override;
    void pickMedia(const std::optional<std::string>& directory, std::function<void(std::vector<QUrl>)> picked) override;
    bool preview(const QUrl& url) override;
};

} // namespace tandrel::ios
