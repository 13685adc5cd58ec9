/*
 * Builds fixed UI states in layers: small helpers make devices, manifests, selections and jobs,
 * and cannedState() sets the pieces a name calls for on top of readyState(). Data runs from entry
 * specs to a manifest, from the manifest to a selection or a job, and from there into the state's
 * lists. Jobs are either restored directly in their final state or driven to it by transitions.
 * The inputs are literals and simple counters, so a name describes the same content on each call.
 */
#pragma once

#include "device/ConnectionTarget.h"
#include "device/DiscoveredDevice.h"
#include "transfer/model/SelectedContent.h"
#include "transfer/model/TransferJob.h"
#include "transfer/model/UnavailableContent.h"
#include "ui/general/GeneralTransferState.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

// Canned snapshots of the general screen, by name: the Qt Quick tests and the screenshot tool
// draw the same ones.
namespace tandrel::ui::test::general {

using transfer::TransferContentKind;
using transfer::TransferDirection;
using transfer::TransferItemResult;
using transfer::TransferItemStatus;
using transfer::TransferJob;
using transfer::TransferJobState;

// Repeats one byte over the whole key length, so a single number stands for an identity. The jobs
// here use 9 and the "settings" peers use 1 and 2, so no canned job carries the key of a listed
// peer.
inline device::DeviceIdentity peerKey(std::uint8_t fill) {
    return device::DeviceIdentity(std::vector<std::uint8_t>(device::DeviceIdentity::kKeySize, fill));
}

// Devices made here differ only in service id, name and the accepting flag. The endpoint repeats
// the advertised port, so change both together. Its address lies in a block reserved for
// documentation.
inline device::DiscoveredDevice nearby(const std::string& serviceId, const std::string& name, bool accepting) {
    const device::DeviceAdvertisement advertisement(name, std::string(32, 'b'), 4242, {2}, {TransferContentKind::FILE},
                                                    accepting);
    return device::DiscoveredDevice(serviceId, advertisement, {device::DeviceEndpoint("192.0.2.7", 4242)});
}

// Describes one manifest entry. It has no id of its own because manifestOf() takes the id from its
// position. An unset size is passed on as unset, which is not the same as the 0 that the canned
// folders carry.
struct EntrySpec {
    std::string path;
    TransferContentKind kind = TransferContentKind::FILE;
    std::optional<std::int64_t> size;
    std::optional<std::string> mediaType;
};

// Entries "e0", "e1", ...; `roots` names the top-level ones (all when empty).
inline transfer::TransferManifest manifestOf(const std::string& transferId, const std::vector<EntrySpec>& specs,
                                             std::vector<std::string> roots = {}) {
    std::vector<transfer::TransferEntry> entries;
    for (std::size_t i = 0; i < specs.size(); ++i) {
        // Ids follow list position, so inserting a spec in the middle shifts the id of each later
        // one. Callers that pass roots or look up "e0" depend on that order.
        const auto id = "e" + std::to_string(i);
        entries.emplace_back(id, specs[i].path, specs[i].kind, specs[i].size, specs[i].mediaType);
    }
    // Two specs without roots give {"e0", "e1"}. A folder tree has to pass its own roots, as
    // "sel-folder" does with {"e0"}; otherwise the files inside would be listed as top-level
    // beside their folder.
    if (roots.empty()) {
        for (const auto& entry : entries) {
            roots.push_back(entry.id());
        }
    }
    return transfer::TransferManifest(transferId, roots, entries);
}

inline transfer::SelectedContent selectionOf(const transfer::TransferManifest& manifest) {
    std::map<std::string, transfer::ContentReference> sources;
    for (const auto& entry : manifest.entries()) {
        // Folders get no source, as only files have content to read. For "sel-folder" the map
        // holds "e1" and "e2" alone, pointing at "token-e1" and "token-e2".
        if (entry.kind() != TransferContentKind::FOLDER) {
            sources.emplace(entry.id(), transfer::ContentReference("token-" + entry.id()));
        }
    }
    return transfer::SelectedContent(manifest, sources);
}

// The two sizes add up to 3,001,500 bytes. The app test expects "3,0 MB" and "1/2" for a job of
// this manifest, so a changed size or an added entry can change those texts.
inline transfer::TransferManifest sendManifest(const std::string& transferId) {
    return manifestOf(transferId, {{"Sunum.pdf", TransferContentKind::FILE, 3'000'000, "application/pdf"},
                                   {"Notlar.txt", TransferContentKind::FILE, 1'500, "text/plain"}});
}

// The long name stands last, and completedReceive() fails the last entry, so the name that has to
// be cut also lands on a failed item. Reordering the entries would lose that pairing.
inline transfer::TransferManifest photoManifest(const std::string& transferId) {
    return manifestOf(transferId,
                      {{"deniz.jpg", TransferContentKind::PHOTO, 2'400'000, "image/jpeg"},
                       {"özgeçmiş.pdf", TransferContentKind::FILE, 180'000, "application/pdf"},
                       {"Çok uzun bir dosya adı ki satıra sığmasın, iki satırda kesilsin ve sonunda üç nokta "
                        "görünsün diye yazılmış bir video kaydı.mov",
                        TransferContentKind::FILE, 9'000'000, std::nullopt}});
}

// A job of `manifest` that has moved `bytes` and finished `items` entries, then reached `state`.
inline TransferJob runningJob(const transfer::TransferManifest& manifest, TransferDirection direction,
                              TransferJobState state, std::int64_t bytes = 0, std::int32_t items = 0) {
    // Starts in TRANSFERRING because the progress, pause and verify steps below are events applied
    // to a job already under way. The result of transition() must be kept, since the next job is
    // its return value.
    auto job = TransferJob::restore(manifest, direction, peerKey(9), TransferJobState::TRANSFERRING, std::nullopt, {},
                                    std::nullopt, std::nullopt);
    // Progress goes in before the pause or verify event, so a paused job has moved something
    // first: "job-paused" gets 600,000 bytes and 0 items, then pauses. With both counts at zero no
    // progress event is sent.
    if (bytes > 0 || items > 0) {
        job = job.transition(transfer::TransferJobEvent::Progress{transfer::TransferProgress(bytes, items)});
    }
    if (state == TransferJobState::PAUSED) {
        return job.transition(transfer::TransferJobEvent::Pause{transfer::TransferPauseReason::USER});
    }
    if (state == TransferJobState::VERIFYING) {
        return job.transition(transfer::TransferJobEvent::VerifyContent{});
    }
    if (state != TransferJobState::TRANSFERRING) {
        return TransferJob::restore(manifest, direction, peerKey(9), state, std::nullopt, {}, std::nullopt,
                                    std::nullopt);
    }
    return job;
}

// Gives a receive that is COMPLETED although one item failed, so both kinds of result appear in
// one job. Of three entries, e0 and e1 are verified and e2 is CORRUPT with 0 bytes and no saved
// path. A manifest of one entry yields just the failed item.
inline TransferJob completedReceive(const transfer::TransferManifest& manifest) {
    std::vector<TransferItemResult> results;
    for (std::size_t i = 0; i < manifest.entries().size(); ++i) {
        const auto& entry = manifest.entries()[i];
        if (i + 1 == manifest.entries().size()) {
            results.emplace_back(entry.id(), TransferItemStatus::FAILED, 0, std::nullopt,
                                 transfer::TransferFailure::CORRUPT);
        } else {
            // An entry of unknown size counts as 0 bytes. The saved path is the folder plus the
            // relative path, so "deniz.jpg" becomes "/alınanlar/deniz.jpg". The callers put the
            // same folder beside the job, so the two texts change together.
            results.emplace_back(entry.id(), TransferItemStatus::VERIFIED, entry.size().value_or(0),
                                 "/alınanlar/" + entry.relativePath());
        }
    }
    return TransferJob::restore(manifest, TransferDirection::RECEIVE, peerKey(9), TransferJobState::COMPLETED,
                                std::nullopt, results, std::nullopt, std::nullopt);
}

// Verifies each entry at its full size. The results carry no saved path, unlike those of
// completedReceive(), because a send stores nothing on this side.
inline TransferJob completedSend(const transfer::TransferManifest& manifest) {
    std::vector<TransferItemResult> results;
    for (const auto& entry : manifest.entries()) {
        results.emplace_back(entry.id(), TransferItemStatus::VERIFIED, entry.size().value_or(0));
    }
    return TransferJob::restore(manifest, TransferDirection::SEND, peerKey(9), TransferJobState::COMPLETED,
                                std::nullopt, results, std::nullopt, std::nullopt);
}

// Makes a send that ended without item results. The callers pair a rejection with REJECTED and a
// failure with FAILED; as the rejection comes first, a failure needs std::nullopt before it.
inline TransferJob endedJob(const transfer::TransferManifest& manifest, TransferJobState state,
                            std::optional<transfer::TransferRejection> rejection = std::nullopt,
                            std::optional<transfer::TransferFailure> failure = std::nullopt) {
    return TransferJob::restore(manifest, TransferDirection::SEND, peerKey(9), state, std::nullopt, {}, rejection,
                                failure);
}

// The base that cannedState() changes, so an edit here shows up in nearly all of its states. It
// sets no prompt, job or selection, and the tests rely on that when they check that answers
// without a prompt do nothing.
inline GeneralTransferState readyState() {
    GeneralTransferState state;
    state.name = "Çalışma Masası";
    state.ready = true;
    state.destination = "/home/ayşe/Belgeler/Alınanlar";
    state.destinationLabel = "Dosyalar · Tandrel · Alınanlar";
    state.destinationEditable = false;
    state.legacyPairingOnly = true;
    state.discovery = device::DiscoveryState(device::DiscoveryStatus::SEARCHING);
    // The name is percent-encoded because a URI query cannot hold Turkish letters as they are.
    state.connectionAddress = "tandrel://connect?host=192.0.2.1&port=4242&name=%C3%87al%C4%B1%C5%9Fma";
    return state;
}

// Service ids of the three canned devices.
inline const std::string kIpek = "mdns:" + std::string(32, 'a');
// A different letter for each device keeps the ids distinct, and lets a state refer to a list row
// by id instead of by its translated name.
inline const std::string kOffice = "mdns:" + std::string(32, 'b');
inline const std::string kTelevision = "mdns:" + std::string(32, 'c');

// Two devices accept and the last does not, so one list covers both cases. kIpek has to stay in it
// because the "selection" states choose that id.
inline std::vector<device::DiscoveredDevice> threeDevices() {
    return {nearby(kIpek, "İpek’in telefonu", true), nearby(kOffice, "Ofis bilgisayarı", true),
            nearby(kTelevision, "Salon televizyonu", false)};
}

// Every canned state by name; an unknown name gives the stack still starting.
inline GeneralTransferState cannedState(const std::string& name) {
    auto state = readyState();
    // Returns early from a fresh state so that none of readyState()'s values carry over. Only the
    // name is copied.
    if (name == "starting") {
        GeneralTransferState starting;
        starting.name = state.name;
        return starting;
    }
    if (name == "stopped") {
        state.receiving = false;
    } else if (name == "devices") {
        state.discovery = device::DiscoveryState(device::DiscoveryStatus::SEARCHING, threeDevices());
    } else if (name == "permission") {
        state.discovery = device::DiscoveryState(device::DiscoveryStatus::PERMISSION_DENIED);
        // The base state sets an address, so it has to be cleared here by hand.
        state.connectionAddress.reset();
    } else if (name == "failedWithDevices") {
        // The devices are passed along with the failure, so a list and an error have to be drawn
        // together.
        state.discovery = device::DiscoveryState(device::DiscoveryStatus::FAILED, threeDevices(), "avahi");
    } else if (name == "selection" || name == "busy" || name == "unavailable") {
        state.discovery = device::DiscoveryState(device::DiscoveryStatus::SEARCHING, threeDevices());
        // One folder tree and one pair of loose files. The folder is the only root of the first
        // selection, and its two files name it in their paths.
        state.selections = {
            selectionOf(manifestOf("sel-folder",
                                   {{"Fotoğraflar", TransferContentKind::FOLDER, 0, std::nullopt},
                                    {"Fotoğraflar/ışık.jpg", TransferContentKind::FILE, 1'200'000, "image/jpeg"},
                                    {"Fotoğraflar/gölge.jpg", TransferContentKind::FILE, 800'000, "image/jpeg"}},
                                   {"e0"})),
            selectionOf(sendManifest("sel-files"))};
        // The target holds an id from threeDevices(), while the name is a separate copy; a renamed
        // device needs both places changed.
        state.selectedDevice = SelectedDevice{"İpek’in telefonu", device::ConnectionTarget::Nearby(kIpek)};
        if (name == "busy") {
            state.selectionBusy = true;
        }
        // Adds twelve unreadable files to the same selections, numbered from 1, so the list is
        // long while the rest of the screen matches "selection".
        if (name == "unavailable") {
            for (int i = 1; i <= 12; ++i) {
                state.unavailable.emplace_back("Erişilemeyen dosya " + std::to_string(i) + ".pdf",
                                               transfer::ContentAccessFailure::ACCESS_REVOKED);
            }
        }
    } else if (name == "manyItems") {
        // Sizes run from 1,000 to 10,999 bytes, and completedReceive() fails the last entry,
        // e9999. The running job comes first in the list below because the app test takes jobs[0]
        // as the moving one and jobs[1] as the large one.
        std::vector<EntrySpec> specs;
        for (int i = 0; i < 10'000; ++i) {
            specs.push_back(
                {"belge-" + std::to_string(i) + ".txt", TransferContentKind::FILE, 1'000 + i, std::nullopt});
        }
        state.jobs = {{runningJob(sendManifest("job-send"), TransferDirection::SEND, TransferJobState::TRANSFERRING,
                                  1'500'000, 1),
                       "Ofis bilgisayarı", std::nullopt},
                      {completedReceive(manifestOf("job-many", specs)), "İpek’in telefonu", "/alınanlar"}};
    } else if (name == "changedItem") {
        // A receive whose file changed at the sender: its row carries the longest reason there is.
        const auto manifest = manifestOf("job-changed",
                                         {{"Değişen", TransferContentKind::FOLDER, 0, std::nullopt},
                                          {"Değişen/büyük.bin", TransferContentKind::FILE, 52'428'800, std::nullopt}},
                                         {"e0"});
        // Written out by hand because completedReceive() would report the last entry as CORRUPT.
        // The folder itself is verified even though the file in it failed.
        const std::vector<TransferItemResult> results{
            {manifest.entries()[0].id(), TransferItemStatus::VERIFIED, 0, "/alınanlar/Değişen"},
            {manifest.entries()[1].id(), TransferItemStatus::FAILED, 0, std::nullopt,
             transfer::TransferFailure::SOURCE_CHANGED}};
        state.jobs = {
            {TransferJob::restore(manifest, TransferDirection::RECEIVE, peerKey(9), TransferJobState::COMPLETED,
                                  std::nullopt, results, std::nullopt, std::nullopt),
             "İpek’in telefonu", "/alınanlar"}};
    } else if (name == "jobs") {
        state.discovery = device::DiscoveryState(device::DiscoveryStatus::SEARCHING, threeDevices());
        state.legacyReceiving = true;
        // The order is relied on: the app test takes index 0 as running, 1 as paused and 2 as
        // received.
        state.jobs = {
            {runningJob(sendManifest("job-send"), TransferDirection::SEND, TransferJobState::TRANSFERRING, 1'500'000,
                        1),
             "İpek’in telefonu", std::nullopt},
            {runningJob(sendManifest("job-paused"), TransferDirection::SEND, TransferJobState::PAUSED, 600'000, 0),
             "Ofis bilgisayarı", std::nullopt},
            {completedReceive(photoManifest("job-received")), "İpek’in telefonu", "/alınanlar"},
            {endedJob(sendManifest("job-failed"), TransferJobState::FAILED, std::nullopt,
                      transfer::TransferFailure::NO_SPACE),
             "Ofis bilgisayarı", std::nullopt},
        };
    } else if (name == "history") {
        // Puts a running job beside a received, a sent and a rejected one, so ended and live jobs
        // share the list.
        state.jobs = {
            {runningJob(sendManifest("job-send"), TransferDirection::SEND, TransferJobState::TRANSFERRING, 1'500'000,
                        1),
             "İpek’in telefonu", std::nullopt},
            {completedReceive(photoManifest("job-received")), "İpek’in telefonu", "/alınanlar"},
            {completedSend(sendManifest("job-sent")), "Ofis bilgisayarı", std::nullopt},
            {endedJob(sendManifest("job-rejected"), TransferJobState::REJECTED, transfer::TransferRejection::DECLINED),
             "Salon televizyonu", std::nullopt},
        };
        state.legacyHistory = {{"legacy-1", "Masaüstü bilgisayar", TransferDirection::SEND, 12345, 1'500'000, false}};
    } else if (name == "settings") {
        // The key made from 2 is the one the app test forgets, written there as "02" repeated 32
        // times.
        state.peers = {{peerKey(1), "İpek’in telefonu"}, {peerKey(2), "Ofis bilgisayarı"}};
    } else if (name == "hints") {
        state.error = "İşlem tamamlanamadı. Seçimi ve cihaz bağlantısını kontrol et.";
        state.notice = "Paylaşılan öğeler seçimine eklendi.";
    } else if (name == "identity" || name == "both") {
        // "both" takes only its identity half here; the receive prompt is added after the chain,
        // since one name can enter just one branch.
        state.identity = IdentityPrompt{"verify-1", "İpek’in telefonu", "ABCD-EFGH-IJKL-MNOP"};
    } else if (name == "consent") {
        // The count of 8 equals the number of names listed. The two adjacent literals join into
        // one long name, so a comma between them would make nine.
        state.incoming =
            ReceivePrompt{"receive:1",
                          "İpek’in telefonu",
                          8,
                          12'400'000,
                          "Dosyalar · Tandrel · Alınanlar",
                          {"Tatil/deniz.jpg", "Tatil/kum.jpg",
                           "Tatil/güneş batarken çekilmiş çok uzun "
                           "adlı bir fotoğraf dosyası.jpg",
                           "Belgeler/özgeçmiş.pdf", "Belgeler/ılık.txt", "altı.txt", "yedi.txt", "sekiz.txt"}};
    } else if (name == "preview" || name == "previewLink" || name == "previewTruncated") {
        // The last two flags come from the name: "preview" gives false and false, "previewLink"
        // true and false, "previewTruncated" true and true.
        state.textPreview = TextPreview{"Notlar/İçerik.txt",
                                        name == "preview" ? "Işık, ılık süt ve iğde: Türkçe harfler doğru görünmeli."
                                                          : "https://örnek.com.tr/ıspanak?şehir=İzmir",
                                        name != "preview", name == "previewTruncated"};
    } else if (name == "previewLong") {
        // Sixty numbered lines, each closed by a newline, make the text long by its line count and
        // not by line width.
        std::string text;
        for (int i = 1; i <= 60; ++i) {
            text += std::to_string(i) + ". satır: ışık, ılık, İzmir\n";
        }
        state.textPreview = TextPreview{"Uzun metin.txt", text, false, false};
    } else if (name == "longName") {
        state.name = "Çok uzun bir cihaz adı ki yan çubukta iki satıra sığmasın ve sonunda üç nokta ile kesilsin "
                     "diye yazıldı";
    }
    // The recursion is one level deep, as "consent" does not ask for "both" again. Copying the
    // prompt from there keeps the two states equal.
    if (name == "both") {
        state.incoming = cannedState("consent").incoming;
    }
    return state;
}

} // namespace tandrel::ui::test::general
