/*
 * Decides the Turkish texts, flags and rows the general screen shows for a given state or prompt,
 * keeping nothing between calls. GeneralTransferApp runs the header, home, history and settings
 * rules again for each state it applies and compares the results with the previous ones, so equal
 * input has to give equal output. Job cards take another path: homeJobs and historyJobs only pick
 * copies of jobs, and the card texts are made later from those copies.
 */
#include "ui/general/GeneralScreenView.h"

#include "runtime/Text.h"
#include "ui/kit/Formatting.h"

#include <algorithm>

namespace tandrel::ui {
namespace {

using device::DiscoveryStatus;

// The unreadable items listed by name under the hint; the hint counts them all.
constexpr std::size_t kListedUnavailable = 8;
// The offered names the consent dialog lists; the rest are counted.
constexpr std::size_t kListedOffered = 5;

// No hint means that discovery is idle or working, and homeView relies on that to decide whether
// an empty device list may be reported. A status without a case also ends up with no hint.
std::optional<std::string> discoveryHint(DiscoveryStatus status) {
    switch (status) {
    case DiscoveryStatus::STOPPED:
    case DiscoveryStatus::STARTING:
    case DiscoveryStatus::SEARCHING:
        return std::nullopt;
    case DiscoveryStatus::PERMISSION_DENIED:
        return "Yakındaki cihazları bulmak için yerel ağ izni gerekli.";
    case DiscoveryStatus::NETWORK_UNAVAILABLE:
        return "Yerel ağ bulunamadı. Wi-Fi veya kablolu bağlantını kontrol et.";
    case DiscoveryStatus::FAILED:
        return "Cihaz keşfi başlatılamadı. QR veya adresle bağlantıyı kullanabilirsin.";
    }
    return std::nullopt;
}

// A receiver chosen through another kind of target gives a null `nearby`, so no row of the nearby
// list is marked for it.
bool isSelected(const GeneralTransferState& state, const std::string& serviceId) {
    if (!state.selectedDevice) {
        return false;
    }
    const auto* nearby = state.selectedDevice->target.as<device::ConnectionTarget::Nearby>();
    return nearby && nearby->serviceId() == serviceId;
}

// Root ids without an entry in the manifest are skipped. Roots "a.txt", an unknown id and "b" give
// "a.txt, b"; no known root gives an empty string.
std::string rootNames(const transfer::TransferManifest& manifest) {
    std::string names;
    for (const auto& id : manifest.rootIds()) {
        const auto* entry = manifest.findEntry(id);
        if (!entry) {
            continue;
        }
        // Tests the text so far, not the position, so a skipped first root leaves no leading
        // comma.
        if (!names.empty()) {
            names += ", ";
        }
        names += entry->relativePath();
    }
    return names;
}

// Copies whole jobs and keeps their order in `state.jobs`.
template <class Keep> std::vector<GeneralJob> jobsWhere(const GeneralTransferState& state, Keep keep) {
    std::vector<GeneralJob> kept;
    std::copy_if(state.jobs.begin(), state.jobs.end(), std::back_inserter(kept), keep);
    return kept;
}

} // namespace

// The views point at string literals, so they stay valid for the life of the program. A value
// outside the enum gives an empty title.
std::string_view title(GeneralTab tab) noexcept {
    switch (tab) {
    case GeneralTab::TRANSFER:
        return "Gönder / Al";
    case GeneralTab::HISTORY:
        return "Geçmiş";
    case GeneralTab::SETTINGS:
        return "Ayarlar";
    }
    return {};
}

bool isWideLayout(double width) noexcept {
    return width >= kWideLayoutWidth;
}

// Readiness is tested first: until the state is ready, its `receiving` flag does not show.
HeaderView headerView(const GeneralTransferState& state) {
    if (!state.ready) {
        return {"Başlatılıyor", false};
    }
    return state.receiving ? HeaderView{"Almaya açık", true} : HeaderView{"Almaya kapalı", false};
}

// Fills texts even for parts that stay hidden, such as the selection title, so the show flags
// decide what is visible.
HomeView homeView(const GeneralTransferState& state) {
    HomeView view;
    view.receiving = state.receiving;
    view.receivingSubtitle =
        state.receiving ? "Gelen aktarımlar için onayın istenir." : "Göndermeye devam edebilirsin.";
    view.switchEnabled = state.ready;
    const auto& discovery = state.discovery;
    view.discoveryHint = discoveryHint(discovery.status());
    // Needs the hint set just above: with a discovery problem the empty list is explained by the
    // hint, not by "no devices".
    view.showNoDevices = !view.discoveryHint && discovery.devices().empty();
    for (const auto& device : discovery.devices()) {
        DeviceRowView row;
        row.serviceId = device.serviceId();
        row.name = device.advertisement().name();
        const bool accepting = device.advertisement().acceptingTransfers();
        row.availability = accepting ? "Almaya açık" : "Almaya kapalı";
        row.selected = isSelected(state, device.serviceId());
        // Being selected wins. Otherwise the label depends on content: "Seç" while nothing is
        // chosen to send, "Gönder" once something is.
        row.label = row.selected ? "Seçildi" : (state.selections.empty() ? "Seç" : "Gönder");
        // A tap on a device that does not receive is answered with why, so every row takes it.
        row.clickable = state.ready;
        view.devices.push_back(std::move(row));
    }
    view.showQrEnabled = state.connectionAddress.has_value();
    view.choicesEnabled = !state.selectionBusy;
    view.showBusy = state.selectionBusy;
    // With 12 unreadable items the hint says 12 and the list names the first 8. Without any, the
    // hint stays absent and `continueEnabled` stays false.
    if (!state.unavailable.empty()) {
        view.unavailableHint =
            std::to_string(state.unavailable.size()) + " öğeye erişilemiyor. Göndermeden önce seçimini kontrol et.";
        const auto listed = std::min(state.unavailable.size(), kListedUnavailable);
        for (std::size_t i = 0; i < listed; ++i) {
            view.unavailableNames.push_back(state.unavailable[i].name());
        }
        // Going on without the unreadable items makes sense only if some selection remains.
        view.continueEnabled = !state.selections.empty();
    }
    view.showSelection = !state.selections.empty();
    view.selectionTitle = "Seçilenler · " + std::to_string(state.itemCount()) + " öğe";
    for (const auto& selection : state.selections) {
        view.selections.push_back({selection.manifest().transferId(), rootNames(selection.manifest())});
    }
    // The total is absent while some size is unknown; the known bytes then serve as a lower bound,
    // marked "En az".
    const auto total = state.totalBytes();
    view.sizeLine = total ? formatBytes(*total) : "En az " + formatBytes(state.knownBytes());
    if (state.selectedDevice) {
        view.receiverLine = "Alıcı: " + state.selectedDevice->name;
    }
    view.sendLabel = state.selectedDevice ? "Gönder" : "Bir cihaz seç";
    view.sendEnabled = state.canSend();
    view.showLegacyReceiving = state.legacyReceiving;
    return view;
}

// Jobs A (live), B (ended) and C (ended) give A and B; C is then found only through historyJobs.
std::vector<GeneralJob> homeJobs(const GeneralTransferState& state) {
    auto jobs = state.active();
    const auto ended =
        std::find_if(state.jobs.begin(), state.jobs.end(), [](const GeneralJob& item) { return item.job.terminal(); });
    if (ended != state.jobs.end()) {
        jobs.push_back(*ended);
    }
    return jobs;
}

// The empty hint needs both sources to be empty: no ended job and no row of the legacy history.
HistoryView historyView(const GeneralTransferState& state) {
    HistoryView view;
    // Without copying the ended jobs, which this runs for at every change of the state.
    const bool ended =
        std::any_of(state.jobs.begin(), state.jobs.end(), [](const GeneralJob& item) { return item.job.terminal(); });
    view.showEmptyHint = !ended && state.legacyHistory.empty();
    for (const auto& row : state.legacyHistory) {
        view.legacy.push_back({row.id, row.deviceName,
                               std::to_string(row.items) + " öğe · " + formatBytes(row.bytes) + " · " +
                                   (row.completed ? "Tamamlandı" : "Yarım kaldı")});
    }
    return view;
}

std::vector<GeneralJob> historyJobs(const GeneralTransferState& state) {
    return jobsWhere(state, [](const GeneralJob& item) { return item.job.terminal(); });
}

SettingsView settingsView(const GeneralTransferState& state, std::string_view editedName, bool supportsLegacyQr) {
    SettingsView view;
    const bool running = state.hasRunningWork();
    // The comparison is exact and trims nothing. With the name "Ofis", the texts "Ofis" and "  "
    // keep saving off, while "Ofis 2" allows it once no work is running.
    view.saveEnabled = !runtime::isBlank(editedName) && editedName != state.name && !running;
    view.location = state.destinationLabel.value_or(state.destination);
    view.showChange = state.destinationEditable;
    view.changeEnabled = !running;
    view.showNoPeers = state.peers.empty();
    for (const auto& peer : state.peers) {
        // GeneralTransferApp::forget finds the peer by building the same hex text again, so both
        // places must use the same encoding.
        view.peers.push_back({runtime::hex(peer.identity.bytes()), peer.name});
    }
    view.showLegacy = supportsLegacyQr;
    view.legacyLabel = state.legacyPairingOnly ? "Eski sürümle eşleştir" : "Eski sürüm için QR göster";
    view.legacyEnabled = state.ready;
    return view;
}

IdentityView identityView(const IdentityPrompt& prompt) {
    return {prompt.id, prompt.name + " cihazında da aynı kod görünmeli.", prompt.code};
}

// Seven names give five listed and "+2 öğe"; exactly five leave `more` absent. That count comes
// from `names`, while the summary uses `items`.
ConsentView consentView(const ReceivePrompt& prompt) {
    ConsentView view;
    view.jobId = prompt.jobId;
    view.title = prompt.name + " gönderiyor";
    view.summary = std::to_string(prompt.items) + " öğe · " +
                   (prompt.bytes ? formatBytes(*prompt.bytes) : std::string("Boyut hesaplanacak"));
    const auto listed = std::min(prompt.names.size(), kListedOffered);
    view.names.assign(prompt.names.begin(), prompt.names.begin() + static_cast<std::ptrdiff_t>(listed));
    if (prompt.names.size() > kListedOffered) {
        view.more = "+" + std::to_string(prompt.names.size() - kListedOffered) + " öğe";
    }
    view.destination = prompt.destination;
    return view;
}

// The values are given by position, so they must follow the field order of PreviewView. A
// truncated text changes the copy label, because only the shown part is on offer, and hides the
// link button.
PreviewView previewView(const TextPreview& preview) {
    return {preview.title, preview.value, preview.truncated, preview.truncated ? "Önizlemeyi kopyala" : "Kopyala",
            preview.link && !preview.truncated};
}

bool textEntryEnabled(std::string_view text) noexcept {
    return !text.empty();
}

// Looks only for a character that is not blank; the form of the address is not checked here.
bool addressEntryEnabled(std::string_view address) noexcept {
    return !runtime::isBlank(address);
}

} // namespace tandrel::ui
