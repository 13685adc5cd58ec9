#pragma once

#include "ui/general/GeneralTransferState.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The rules of the general screen: each function turns one snapshot into the flat values a part of
// the screen shows. Pure, so every rule is tested with a table and QML only binds the results.
namespace tandrel::ui {

enum class GeneralTab {
    TRANSFER,
    HISTORY,
    SETTINGS,
};

inline constexpr std::array<GeneralTab, 3> kGeneralTabs{GeneralTab::TRANSFER, GeneralTab::HISTORY,
                                                        GeneralTab::SETTINGS};

std::string_view title(GeneralTab tab) noexcept;

// The side bar replaces the bottom bar from this width on.
inline constexpr double kWideLayoutWidth = 760;

bool isWideLayout(double width) noexcept;

struct HeaderView {
    std::string status;
    // The accent colour while receiving; else secondary.
    bool accent = false;

    bool operator==(const HeaderView&) const = default;
};

HeaderView headerView(const GeneralTransferState& state);

struct DeviceRowView {
    std::string serviceId;
    std::string name;
    std::string availability;
    // "Seçildi", "Gönder" or "Seç".
    std::string label;
    bool selected = false;
    bool clickable = false;

    bool operator==(const DeviceRowView&) const = default;
};

struct SelectionRowView {
    std::string transferId;
    // The root entries' names, joined by ", ".
    std::string names;

    bool operator==(const SelectionRowView&) const = default;
};

// The transfer tab, top to bottom. Its job cards come from homeJobs().
struct HomeView {
    bool receiving = false;
    std::string receivingSubtitle;
    bool switchEnabled = false;
    // The warning for a bad discovery status.
    std::optional<std::string> discoveryHint;
    bool showNoDevices = false;
    std::vector<DeviceRowView> devices;
    bool showQrEnabled = false;
    bool choicesEnabled = false;
    bool showBusy = false;
    // Present while some content cannot be read.
    std::optional<std::string> unavailableHint;
    std::vector<std::string> unavailableNames;
    bool continueEnabled = false;
    bool showSelection = false;
    std::string selectionTitle;
    std::vector<SelectionRowView> selections;
    std::string sizeLine;
    std::optional<std::string> receiverLine;
    std::string sendLabel;
    bool sendEnabled = false;
    bool showLegacyReceiving = false;

    bool operator==(const HomeView&) const = default;
};

HomeView homeView(const GeneralTransferState& state);

// The transfer tab's cards: every live job, then the first ended one.
std::vector<GeneralJob> homeJobs(const GeneralTransferState& state);

struct LegacyRowView {
    std::string id;
    std::string title;
    std::string detail;

    bool operator==(const LegacyRowView&) const = default;
};

struct HistoryView {
    bool showEmptyHint = false;
    std::vector<LegacyRowView> legacy;

    bool operator==(const HistoryView&) const = default;
};

HistoryView historyView(const GeneralTransferState& state);

// The history's cards: the ended jobs in their order.
std::vector<GeneralJob> historyJobs(const GeneralTransferState& state);

struct PeerRowView {
    // The peer's public key in hex: how the screen names it back.
    std::string key;
    std::string name;

    bool operator==(const PeerRowView&) const = default;
};

struct SettingsView {
    bool saveEnabled = false;
    std::string location;
    bool showChange = false;
    bool changeEnabled = false;
    bool showNoPeers = false;
    std::vector<PeerRowView> peers;
    bool showLegacy = false;
    std::string legacyLabel;
    bool legacyEnabled = false;

    bool operator==(const SettingsView&) const = default;
};

// `editedName`: the text of the name field as the user left it.
SettingsView settingsView(const GeneralTransferState& state, std::string_view editedName, bool supportsLegacyQr);

struct IdentityView {
    std::string id;
    std::string message;
    std::string code;

    bool operator==(const IdentityView&) const = default;
};

IdentityView identityView(const IdentityPrompt& prompt);

struct ConsentView {
    std::string jobId;
    std::string title;
    std::string summary;
    // At most the first five names.
    std::vector<std::string> names;
    // "+N öğe" past the fifth name.
    std::optional<std::string> more;
    std::string destination;

    bool operator==(const ConsentView&) const = default;
};

ConsentView consentView(const ReceivePrompt& prompt);

struct PreviewView {
    std::string title;
    std::string value;
    bool showTruncatedHint = false;
    std::string copyLabel;
    // Only a whole link can be opened.
    bool showOpenLink = false;

    bool operator==(const PreviewView&) const = default;
};

PreviewView previewView(const TextPreview& preview);

// The text dialog takes any text of one character or more, blanks too.
bool textEntryEnabled(std::string_view text) noexcept;
// The address dialog needs something that is not white space.
bool addressEntryEnabled(std::string_view address) noexcept;

} // namespace tandrel::ui
