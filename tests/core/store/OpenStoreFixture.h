#pragma once

#include "../device/Refusal.h"
#include "../transfer/TransferTestSupport.h"
#include "StoreTestSupport.h"

#include "device/DeviceIdentity.h"
#include "store/Store.h"
#include "store/TandrelRows.h"
#include "store/TransferStore.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace tandrel::store::testing {

using tandrel::testing::expectRefusal;
using transfer::test::identity;

using transfer::test::sampleManifest;

inline std::vector<std::uint8_t> key(std::uint8_t fill) {
    return std::vector<std::uint8_t>(device::DeviceIdentity::kKeySize, fill);
}

// The sources of a send of sampleManifest: one per file entry, none for its folder.
inline TransferStore::Sources sampleSources() {
    return {{"e1", transfer::ContentReference("token-1", "v1")}, {"e2", transfer::ContentReference("token-2")}};
}

// sampleManifest's transfer id with other content.
inline transfer::TransferManifest otherContent() {
    return transfer::TransferManifest("t1", {"e1"}, {transfer::test::file("e1", "c.txt", 3)});
}

// BLAKE2b-256 by the b2sum tool, in lowercase hex: the independent view of a digest.
inline std::string b2sum256(std::string_view data, const std::filesystem::path& scratch) {
    {
        std::ofstream out(scratch, std::ios::binary);
        out.write(data.data(), static_cast<std::streamsize>(data.size()));
    }
    const std::string command = "b2sum -l 256 '" + scratch.string() + "'";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) {
        throw std::runtime_error("popen failed");
    }
    char digest[65] = {};
    const std::size_t read = std::fread(digest, 1, 64, pipe);
    ::pclose(pipe);
    std::filesystem::remove(scratch);
    return std::string(digest, read);
}

// A store over a fresh file in a temporary directory, with a clock the test sets.
class OpenStoreTest : public ::testing::Test {
protected:
    OpenStoreTest() : store_(openStore(dir_.path(), [this] { return now_.load(); })) {}
    ~OpenStoreTest() override {
        if (store_) {
            store_->close();
        }
    }

    Store& store() { return *store_; }
    TransferStore& transfers() { return store_->transfers(); }

    // Closes the store and opens a new one on the same file, as a new process would.
    void reopen() {
        store_->close();
        store_ = openStore(dir_.path(), [this] { return now_.load(); });
    }

    std::string shell(const std::string& script) const {
        return sqliteShell(dir_.path() / TandrelDb::kFileName, script);
    }

    std::string b2sum(std::string_view data) const { return b2sum256(data, dir_.path() / "b2sum-input"); }

    // A trusted peer with a key of 32 bytes of `fill`.
    Peer trustPeer(std::uint8_t fill, const std::string& name = "Salon") { return store_->upsertPeer(key(fill), name); }

    TempDir dir_;
    std::atomic<std::int64_t> now_{1'000};
    std::shared_ptr<Store> store_;
};

} // namespace tandrel::store::testing
