#pragma once

#include "device/DeviceIdentity.h"
#include "transfer/model/TransferEntry.h"
#include "transfer/model/TransferManifest.h"
#include "transfer/stream/RequestTooLarge.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tandrel::transfer::test {

// Runs `call` and expects it to throw exactly a `Failure` (or subclass) with `message`.
template <class Failure, class Call> void expectFailure(Call&& call, std::string_view message) {
    try {
        call();
        ADD_FAILURE() << "nothing thrown; expected: " << message;
    } catch (const Failure& failure) {
        EXPECT_EQ(std::string_view(failure.what()), message);
    }
}

inline device::DeviceIdentity identity(std::uint8_t fill) {
    return device::DeviceIdentity(std::vector<std::uint8_t>(device::DeviceIdentity::kKeySize, fill));
}

inline TransferEntry file(std::string id, std::string path, std::optional<std::int64_t> size = 10) {
    return TransferEntry(std::move(id), std::move(path), TransferContentKind::FILE, size, std::nullopt);
}

inline TransferEntry folder(std::string id, std::string path) {
    return TransferEntry(std::move(id), std::move(path), TransferContentKind::FOLDER, 0, std::nullopt);
}

// t1: folder e0 "Photos" holding file e1 "Photos/a.jpg" (10 bytes), and file e2 "b.txt" (5 bytes).
inline TransferManifest sampleManifest() {
    return TransferManifest("t1", {"e0", "e2"},
                            {folder("e0", "Photos"), file("e1", "Photos/a.jpg", 10), file("e2", "b.txt", 5)});
}

// Media types that bring the request of `build`'s manifest to exactly `bytes` (at least
// 2,000,000): bytes / 1,000,000 - 1 of them, 1,000,000 bytes each, the last lengthened by what is
// then missing. Past 65,535 bytes a text's head keeps its width, so each byte added adds one to
// the request. A request this large of a few entries keeps a test's stacks from writing thousands
// of files.
template <class Build> std::vector<std::string> mediaTypesForRequestOf(std::size_t bytes, Build build) {
    constexpr std::size_t kEach = 1'000'000;
    const std::string prefix = "application/x-";
    std::vector<std::string> types(bytes / kEach - 1, prefix + std::string(kEach - prefix.size(), 'm'));
    const std::size_t measured = requestSize(build(types));
    types.back().append(bytes - measured, 'm');
    return types;
}

} // namespace tandrel::transfer::test
