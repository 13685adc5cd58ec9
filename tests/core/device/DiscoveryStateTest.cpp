/*
 * Tests the rules a discovery state must keep: a failure text goes with the FAILED status and no
 * other, it is not blank, and no two devices share a service id. It then shows that copies are
 * held to the same rules. The last tests cover the parts of a state, the service id of a device
 * and the endpoint list of a record.
 */
#include "device/DiscoveryState.h"
#include "runtime/Failure.h"

#include <gtest/gtest.h>

namespace tandrel::device {
namespace {

DeviceAdvertisement advertisement(const std::string& name, const std::string& hint) {
    return DeviceAdvertisement(name, hint, 4242, {2}, {}, true);
}

// Devices made here differ in nothing but the service id, so two with the same id are equal
// throughout.
DiscoveredDevice device(const std::string& serviceId) {
    return DiscoveredDevice(serviceId, advertisement("a", std::string(32, 'a')), {DeviceEndpoint("10.0.0.1", 4242)});
}

TEST(DiscoveryStateTest, refusesStatesThatBreakItsRules) {
    struct Row {
        const char* name;
        DiscoveryStatus status;
        std::vector<DiscoveredDevice> devices;
        std::optional<std::string> failure;
        const char* message;
    };
    // The last row breaks two rules, as STOPPED may not carry a failure and the ids repeat, and
    // the duplicate is what gets reported. An empty failure text is not the same as none: with
    // FAILED it passes the status rule and then fails as blank.
    const Row rows[] = {
        {"failed without failure",
         DiscoveryStatus::FAILED,
         {},
         std::nullopt,
         "discovery failure does not match status"},
        {"searching with failure", DiscoveryStatus::SEARCHING, {}, "x", "discovery failure does not match status"},
        {"blank failure", DiscoveryStatus::FAILED, {}, " \t", "discovery failure is empty"},
        {"empty failure", DiscoveryStatus::FAILED, {}, "", "discovery failure is empty"},
        {"duplicate service ids",
         DiscoveryStatus::SEARCHING,
         {device("mdns:x"), device("mdns:x")},
         std::nullopt,
         "duplicate discovery service id"},
        {"duplicate ids checked before the failure",
         DiscoveryStatus::STOPPED,
         {device("x"), device("x")},
         "x",
         "duplicate discovery service id"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        try {
            DiscoveryState(row.status, row.devices, row.failure);
            ADD_FAILURE() << "accepted";
        } catch (const runtime::ArgumentError& error) {
            EXPECT_STREQ(error.what(), row.message);
        }
    }
}

TEST(DiscoveryStateTest, copiesRunTheChecksAgain) {
    const DiscoveryState searching(DiscoveryStatus::SEARCHING, {device("mdns:x")});
    // The state has no failure text, so changing the status alone to FAILED breaks the pairing of
    // the two. A failed state has to be built with both at once.
    EXPECT_THROW(searching.withStatus(DiscoveryStatus::FAILED), runtime::ArgumentError);
    EXPECT_THROW(searching.withDevices({device("y"), device("y")}), runtime::ArgumentError);
    const auto stopped = searching.withStatus(DiscoveryStatus::STOPPED);
    EXPECT_EQ(stopped.devices(), searching.devices());
    // Devices and failure may be left out, which means an empty list and no failure.
    EXPECT_EQ(DiscoveryState(DiscoveryStatus::STOPPED), DiscoveryState(DiscoveryStatus::STOPPED, {}, std::nullopt));
}

TEST(DiscoveryStateTest, serviceIdMustNotBeBlank) {
    // An ideographic space is blank too, although it is three bytes long in UTF-8.
    for (const char* id : {"", " ", "\u3000"}) {
        SCOPED_TRACE(id);
        try {
            device(id);
            ADD_FAILURE() << "accepted";
        } catch (const runtime::ArgumentError& error) {
            EXPECT_STREQ(error.what(), "discovery service id is empty");
        }
    }
    EXPECT_EQ(device("x").serviceId(), "x");
}

TEST(DiscoveryStateTest, endpointsAreAnOrderedSet) {
    const DeviceEndpoint first("10.0.0.1", 4242);
    const DeviceEndpoint second("fe80::1%eth0", 4242);
    // The repeated endpoint is dropped and the first-seen order kept, so {first, second, first}
    // becomes {first, second}. The empty first argument is accepted, unlike an empty service id of
    // a device.
    const DiscoveryRecord record("", advertisement("a", std::string(32, 'a')), {first, second, first});
    EXPECT_EQ(record.endpoints(), (EndpointList{first, second}));
    EXPECT_TRUE(DiscoveryRecord("k", advertisement("a", std::string(32, 'a')), {}).endpoints().empty());
}

} // namespace
} // namespace tandrel::device
