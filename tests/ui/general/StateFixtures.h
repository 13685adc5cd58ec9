/*
 * Builds devices, manifests, selections and jobs from the few values a test cares about and fixes
 * the rest. The builders rest on one another: selection() and job() both call manifest(), and
 * job() also takes its peer from identity(). Each call makes new objects, which matters where
 * equality depends on a shared manifest.
 */
#pragma once

#include "device/DeviceIdentity.h"
#include "device/DiscoveredDevice.h"
#include "transfer/model/SelectedContent.h"
#include "transfer/model/TransferJob.h"
#include "transfer/model/TransferManifest.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

// Small builders of the records the screen states hold.
namespace tandrel::ui::test {

inline device::DeviceIdentity identity(std::uint8_t fill) {
    // Repeats one byte over the full key size, so equal fills give equal key bytes and different
    // fills differ in each byte.
    return device::DeviceIdentity(std::vector<std::uint8_t>(device::DeviceIdentity::kKeySize, fill));
}

// One manifest of plain files with the given sizes (none: unknown).
inline transfer::TransferManifest manifest(const std::string& transferId,
                                           std::vector<std::optional<std::int64_t>> sizes) {
    std::vector<std::string> roots;
    std::vector<transfer::TransferEntry> entries;
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        const std::string id = "e" + std::to_string(i);
        // Every entry is also a root, so the manifest is flat. Sizes {10, none} give e0 as
        // file0.bin with 10 bytes and e1 as file1.bin with an unknown size.
        roots.push_back(id);
        entries.emplace_back(id, "file" + std::to_string(i) + ".bin", transfer::TransferContentKind::FILE, sizes[i],
                             std::nullopt);
    }
    return transfer::TransferManifest(transferId, roots, entries);
}

inline transfer::SelectedContent selection(const std::string& transferId,
                                           std::vector<std::optional<std::int64_t>> sizes) {
    auto content = manifest(transferId, std::move(sizes));
    std::map<std::string, transfer::ContentReference> sources;
    for (const auto& entry : content.entries()) {
        // Each entry gets exactly one source under its own id, such as "token-e0" for e0.
        sources.emplace(entry.id(), transfer::ContentReference("token-" + entry.id()));
    }
    return transfer::SelectedContent(content, sources);
}

inline device::DiscoveredDevice discovered(const std::string& serviceId, bool accepting,
                                           device::DeviceAdvertisement::Versions versions) {
    // Name, key text, port and content kind are the same for each device, so two results differ
    // just by service id, versions and accepting.
    const device::DeviceAdvertisement advertisement("Masaüstü", std::string(32, 'a'), 4242, std::move(versions),
                                                    {transfer::TransferContentKind::FILE}, accepting);
    return device::DiscoveredDevice(serviceId, advertisement, {device::DeviceEndpoint("10.0.0.1", 4242)});
}

// A job restored in `state`; a paused job pauses for `reason`.
inline transfer::TransferJob job(transfer::TransferJobState state,
                                 transfer::TransferDirection direction = transfer::TransferDirection::SEND,
                                 std::optional<transfer::TransferPauseReason> reason = std::nullopt,
                                 std::vector<transfer::TransferItemResult> results = {}) {
    // Fills in a reason just for a paused job that was given none; with other states the reason is
    // passed on as it came, normally empty.
    if (state == transfer::TransferJobState::PAUSED && !reason) {
        reason = transfer::TransferPauseReason::USER;
    }
    // The manifest always has id "t1" and 10 + 5 = 15 bytes, so jobs from this builder cannot be
    // told apart by their manifest's id.
    return transfer::TransferJob::restore(manifest("t1", {10, 5}), direction, identity(7), state, reason,
                                          std::move(results), std::nullopt, std::nullopt);
}

} // namespace tandrel::ui::test
