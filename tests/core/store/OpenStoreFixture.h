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
#include <memory>
#include <string>
#include <vector>

namespace tandrel::store::testing {

using tandrel::testing::expectRefusal;
using transfer::test::identity;

inline std::vector<std::uint8_t> key(std::uint8_t fill) {
    return std::vector<std::uint8_t>(device::DeviceIdentity::kKeySize, fill);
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

    // A trusted peer with a key of 32 bytes of `fill`.
    Peer trustPeer(std::uint8_t fill, const std::string& name = "Salon") { return store_->upsertPeer(key(fill), name); }

    TempDir dir_;
    std::atomic<std::int64_t> now_{1'000};
    std::shared_ptr<Store> store_;
};

} // namespace tandrel::store::testing
