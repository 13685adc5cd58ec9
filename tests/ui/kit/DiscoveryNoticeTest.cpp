/*
 * Checks which discovery statuses produce a notice and what it says. Stopped, starting and
 * searching give no notice at all, which differs from a notice whose second text is absent.
 */
#include "ui/kit/DiscoveryNotice.h"

#include <gtest/gtest.h>

namespace tandrel::ui {
namespace {

using device::DiscoveryStatus;

TEST(DiscoveryNoticeTest, OnlyTheStatusesThatNeedWordsHaveANotice) {
    struct Row {
        DiscoveryStatus status;
        std::optional<DiscoveryNotice> notice;
    };
    // Only the denied permission carries the second text, the name of the permission; the other
    // two notices leave it empty.
    const std::vector<Row> rows = {
        {DiscoveryStatus::STOPPED, std::nullopt},
        {DiscoveryStatus::STARTING, std::nullopt},
        {DiscoveryStatus::SEARCHING, std::nullopt},
        {DiscoveryStatus::PERMISSION_DENIED,
         DiscoveryNotice{"Yakındaki cihazları bulmak için yerel ağ izni gerekli.", "Yerel ağ izni"}},
        {DiscoveryStatus::NETWORK_UNAVAILABLE,
         DiscoveryNotice{"Yerel ağ bulunamadı. Wi-Fi veya kablolu ağ bağlantını kontrol et.", std::nullopt}},
        {DiscoveryStatus::FAILED, DiscoveryNotice{"Cihaz keşfi başlatılamadı.", std::nullopt}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(device::name(row.status));
        EXPECT_EQ(discoveryNotice(row.status), row.notice);
    }
}

} // namespace
} // namespace tandrel::ui
