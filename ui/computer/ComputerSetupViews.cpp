/*
 * Turns a TransferUiState into the finished texts and flags that the pairing, selection and
 * settings screens bind to. Each view is built afresh from the state passed in and nothing is
 * kept, so a change of state means calling the function again. The helpers at the top settle the
 * choices that have several outcomes.
 */
#include "ui/computer/ComputerSetupViews.h"

#include "ui/kit/Formatting.h"

namespace tandrel::ui {
namespace {

QString errorText(const TransferUiState& state) {
    return state.error ? QString::fromStdString(*state.error) : QString();
}

// The order matters: loading hides a missing access, and the counts are looked at only once access
// exists. With access, 0 photos and 3 videos give MEDIA; EMPTY needs both at 0.
LibraryBlock libraryBlock(const TransferUiState& state) {
    if (state.galleryLoading) {
        return LibraryBlock::LOADING;
    }
    if (!state.hasAccess()) {
        return LibraryBlock::ACCESS;
    }
    return state.photos == 0 && state.videos == 0 ? LibraryBlock::EMPTY : LibraryBlock::MEDIA;
}

QString accessText(PhotoAccess access) {
    switch (access) {
    case PhotoAccess::NOT_REQUESTED:
        return QStringLiteral("Henüz erişim izni verilmedi.");
    case PhotoAccess::ALLOWED:
        return QStringLiteral("Tüm fotoğraf ve videolara erişim açık.");
    case PhotoAccess::LIMITED:
        return QStringLiteral("Yalnızca seçtiğin öğelere erişim açık.");
    case PhotoAccess::DENIED:
        return QStringLiteral("Fotoğraf ve video erişimi kapalı.");
    }
    // Reached when no case matches; the text is then blank.
    return {};
}

} // namespace

ConnectionView connectionView(const TransferUiState& state) {
    ConnectionView view;
    view.hint =
        state.pairing
            ? QStringLiteral("Bilgisayarınla eşleştiriliyor…")
            : QStringLiteral("Bilgisayarında Tandrel’u aç. Aynı Wi-Fi ağına bağlanıp ekrandaki QR kodunu tara.");
    view.error = errorText(state);
    view.scanLabel = state.pairing ? QStringLiteral("Eşleştiriliyor…") : QStringLiteral("QR kodu tara");
    view.buttonsEnabled = !state.pairing;
    return view;
}

SelectionView selectionView(const TransferUiState& state) {
    SelectionView view;
    view.computerName = state.peerName ? QString::fromStdString(*state.peerName) : QString();
    view.error = errorText(state);
    view.library = libraryBlock(state);
    // Set whatever the library holds, and used again below: with limited access an empty library
    // may only mean that nothing suitable was allowed, so the text points to the settings.
    view.limited = state.photoAccess == PhotoAccess::LIMITED;
    view.emptyText = view.limited ? QStringLiteral("İzin verilen öğeler arasında fotoğraf veya video yok. Erişimini "
                                                   "Ayarlar’dan değiştirebilirsin.")
                                  : QStringLiteral("Galerinde aktarılacak fotoğraf veya video yok.");
    view.photos = state.photos;
    view.videos = state.videos;
    view.includePhotos = state.includePhotos;
    view.includeVideos = state.includeVideos;
    // Only a refusal sends the user to the settings. The label is derived from the same flag, so
    // the button's text and its action cannot drift apart.
    view.accessOpensSettings = state.photoAccess == PhotoAccess::DENIED;
    view.accessButtonLabel =
        view.accessOpensSettings ? QStringLiteral("Ayarları aç") : QStringLiteral("Fotoğraf erişimi ver");
    // The noun keeps one form for every count, so no separate singular is needed.
    view.countText = QString::fromStdString(formatCount(state.selectedCount())) + QStringLiteral(" öğe seçildi");
    view.canStart = state.canStart();
    return view;
}

ComputerSettingsView computerSettingsView(const TransferUiState& state) {
    ComputerSettingsView view;
    view.accessText = accessText(state.photoAccess);
    view.showComputer = state.peerName.has_value();
    view.computerName = state.peerName ? QString::fromStdString(*state.peerName) : QString();
    view.refreshEnabled = !state.busy();
    // Stricter than refresh: a pairing that is already running also blocks starting another.
    view.pairingEnabled = !state.busy() && !state.pairing;
    return view;
}

} // namespace tandrel::ui
