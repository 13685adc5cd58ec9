#pragma once

#include "ui/computer/TransferUiState.h"

#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtQml/qqmlregistration.h>

// The screens before a send: pairing with a computer, choosing what to send, and the settings.
namespace tandrel::ui {

struct ConnectionView {
    Q_GADGET
    QML_VALUE_TYPE(connectionView)
    Q_PROPERTY(QString hint MEMBER hint)
    Q_PROPERTY(QString error MEMBER error)
    Q_PROPERTY(QString scanLabel MEMBER scanLabel)
    Q_PROPERTY(bool buttonsEnabled MEMBER buttonsEnabled)

public:
    QString hint;
    // Empty without an error.
    QString error;
    QString scanLabel;
    // Both the scan and the link button: not while a pairing runs.
    bool buttonsEnabled = true;

    bool operator==(const ConnectionView&) const = default;
};

ConnectionView connectionView(const TransferUiState& state);

// What the selection screen's library block shows, the first that applies.
namespace libraryblock {
Q_NAMESPACE
QML_NAMED_ELEMENT(LibraryBlock)

enum class LibraryBlock {
    // The library is being read, whatever the access.
    LOADING,
    // Access, but neither photos nor videos.
    EMPTY,
    // The two media rows.
    MEDIA,
    // No access yet, or refused.
    ACCESS,
};
Q_ENUM_NS(LibraryBlock)

} // namespace libraryblock

using libraryblock::LibraryBlock;

struct SelectionView {
    Q_GADGET
    QML_VALUE_TYPE(selectionView)
    Q_PROPERTY(QString computerName MEMBER computerName)
    Q_PROPERTY(QString error MEMBER error)
    // QML compares it with LibraryBlock's values.
    Q_PROPERTY(int library READ libraryValue)
    Q_PROPERTY(QString emptyText MEMBER emptyText)
    Q_PROPERTY(bool limited MEMBER limited)
    Q_PROPERTY(int photos MEMBER photos)
    Q_PROPERTY(int videos MEMBER videos)
    Q_PROPERTY(bool includePhotos MEMBER includePhotos)
    Q_PROPERTY(bool includeVideos MEMBER includeVideos)
    Q_PROPERTY(QString accessButtonLabel MEMBER accessButtonLabel)
    Q_PROPERTY(bool accessOpensSettings MEMBER accessOpensSettings)
    Q_PROPERTY(QString countText MEMBER countText)
    Q_PROPERTY(bool canStart MEMBER canStart)

public:
    QString computerName;
    QString error;
    LibraryBlock library = LibraryBlock::ACCESS;
    QString emptyText;
    // Only the items the user allowed: the access-change button and the note.
    bool limited = false;
    int photos = 0;
    int videos = 0;
    bool includePhotos = false;
    bool includeVideos = false;
    // The access block's button: asks for access, or opens the settings once refused.
    QString accessButtonLabel;
    bool accessOpensSettings = false;
    QString countText;
    bool canStart = false;

    int libraryValue() const noexcept { return static_cast<int>(library); }

    bool operator==(const SelectionView&) const = default;
};

SelectionView selectionView(const TransferUiState& state);

struct ComputerSettingsView {
    Q_GADGET
    QML_VALUE_TYPE(computerSettingsView)
    Q_PROPERTY(QString accessText MEMBER accessText)
    Q_PROPERTY(bool showComputer MEMBER showComputer)
    Q_PROPERTY(QString computerName MEMBER computerName)
    Q_PROPERTY(bool refreshEnabled MEMBER refreshEnabled)
    Q_PROPERTY(bool pairingEnabled MEMBER pairingEnabled)

public:
    QString accessText;
    bool showComputer = false;
    QString computerName;
    bool refreshEnabled = true;
    // Pairing by link and by QR code.
    bool pairingEnabled = true;

    bool operator==(const ComputerSettingsView&) const = default;
};

ComputerSettingsView computerSettingsView(const TransferUiState& state);

} // namespace tandrel::ui
