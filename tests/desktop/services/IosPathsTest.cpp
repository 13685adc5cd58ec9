/*
 * Checks where state and received files are kept, how their directories are made, and which
 * network address is chosen for this device. The directory tests work in a temporary home, and one
 * changes an environment variable to move the result. The address rules are tested on interface
 * lists linked by hand, so they do not depend on the machine. Only the last test asks the real
 * interfaces, and it checks just what must hold on any of them.
 */
#include "desktop/services/IosPaths.h"

#include "runtime/Failure.h"
#include "support/TemporaryHome.h"

#include <arpa/inet.h>
#include <cstring>
#include <deque>
#include <fstream>
#include <gtest/gtest.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/stat.h>

namespace tandrel::ios {
namespace {

namespace fs = std::filesystem;

// The mask drops the file type and keeps the permission bits along with set-id and sticky, so a
// comparison with 0700 is exact. If stat fails, the zeroed struct gives mode 0 and the test is
// marked failed.
mode_t modeOf(const fs::path& path) {
    struct stat status {};
    EXPECT_EQ(::stat(path.c_str(), &status), 0);
    return status.st_mode & 07777;
}

TEST(IosPathsTest, stateAndReceiveDirectoriesFollowTheUserDirectories) {
    testing::TemporaryHome home;
    EXPECT_EQ(iosStateDirectory(), (home.root() / "data" / "Tandrel").string());
    EXPECT_EQ(iosReceiveDirectory(), (home.root() / "Belgeler" / "Alınanlar").string());
    // The bytes C4 B1 are the UTF-8 form of the dotless ı. Spelled out, they pin the name on disk
    // whatever encoding the source is read in.
    EXPECT_EQ(fs::path(iosReceiveDirectory()).filename().string(), "Al\xC4\xB1nanlar");
    // Asking for a path creates nothing; that is left to ensureIosDirectory.
    EXPECT_FALSE(fs::exists(iosStateDirectory()));
    EXPECT_FALSE(fs::exists(iosReceiveDirectory()));

    // Without the variable the folder is Documents under home. The variable is read at each call,
    // so the change shows at once.
    home.set("XDG_DOCUMENTS_DIR", std::nullopt);
    EXPECT_EQ(iosReceiveDirectory(), (home.root() / "Documents" / "Alınanlar").string());
}

TEST(IosPathsTest, ensureCreatesPrivateParentsAndKeepsExistingModes) {
    testing::TemporaryHome home;
    const fs::path parent = home.root() / "a";
    const fs::path path = parent / "b" / "c";
    ensureIosDirectory(path.string());
    // Neither a nor b existed, so one call makes the whole chain, and the parents are as private
    // as the last folder.
    EXPECT_EQ(modeOf(parent), 0700u);
    EXPECT_EQ(modeOf(parent / "b"), 0700u);
    EXPECT_EQ(modeOf(path), 0700u);

    // 0750, so a call that set the mode again would show as 0700.
    fs::permissions(path, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
    ensureIosDirectory(path.string());
    // A trailing slash names the same directory and must not count as an empty last part.
    ensureIosDirectory(path.string() + "/");
    EXPECT_EQ(modeOf(path), 0750u);
}

TEST(IosPathsTest, ensureOverAFileFailsWithTheSystemDescription) {
    testing::TemporaryHome home;
    const fs::path file = home.root() / "file";
    std::ofstream(file) << "x";
    try {
        ensureIosDirectory(file.string());
        // FAIL returns from the test and is not caught below; it is reached only if no error was
        // thrown.
        FAIL() << "no failure";
    } catch (const runtime::StateError& error) {
        EXPECT_EQ(error.message(), std::system_category().message(EEXIST));
    }
    try {
        // Here the file is a parent of the wanted path, so the error is ENOTDIR, while above it
        // was the path itself and gave EEXIST.
        ensureIosDirectory((file / "below").string());
        FAIL() << "no failure";
    } catch (const runtime::StateError& error) {
        EXPECT_EQ(error.message(), std::system_category().message(ENOTDIR));
    }
}

// A hand-made interface list, linked in the order given.
class InterfaceList {
public:
    // Up unless told otherwise. Returns the list, so calls can be chained in the order the system
    // would report them.
    InterfaceList& v4(const char* name, const char* address, unsigned flags = IFF_UP) {
        sockaddr_in in{};
        in.sin_family = AF_INET;
        inet_pton(AF_INET, address, &in.sin_addr);
        return add(name, &in, sizeof in, flags);
    }
    // The scope is the interface index that goes with a link-local address; it stays 0 for the
    // others.
    InterfaceList& v6(const char* name, const char* address, unsigned flags = IFF_UP, std::uint32_t scope = 0) {
        sockaddr_in6 in6{};
        in6.sin6_family = AF_INET6;
        in6.sin6_scope_id = scope;
        inet_pton(AF_INET6, address, &in6.sin6_addr);
        return add(name, &in6, sizeof in6, flags);
    }
    InterfaceList& other(const char* name) {
        sockaddr address{};
        // A family that is neither IPv4 nor IPv6, as Linux lists for the link layer.
        address.sa_family = AF_PACKET;
        return add(name, &address, sizeof address, IFF_UP);
    }
    InterfaceList& noAddress(const char* name) { return add(name, nullptr, 0, IFF_UP); }

    // Call it once the list is complete: the links point into the vector, and another add may move
    // its entries. An empty list gives null, as the end of any list does.
    const ifaddrs* head() {
        for (std::size_t i = 0; i < entries_.size(); ++i) {
            entries_[i].ifa_next = i + 1 < entries_.size() ? &entries_[i + 1] : nullptr;
            // Pointers are set here, since rows copy their lists.
            entries_[i].ifa_addr = hasAddress_[i] ? reinterpret_cast<sockaddr*>(&addresses_[i]) : nullptr;
        }
        return entries_.empty() ? nullptr : &entries_.front();
    }

private:
    InterfaceList& add(const char* name, const void* address, std::size_t size, unsigned flags) {
        auto& storage = addresses_.emplace_back();
        // Without an address the size is 0, and the storage stands in as source so that memcpy
        // still gets a valid pointer.
        std::memcpy(&storage, address == nullptr ? &storage : address, size);
        ifaddrs entry{};
        // The field is not const, but the name is only read. The pointer is kept and not the text,
        // so the name must outlive the list; the literals used here do.
        entry.ifa_name = const_cast<char*>(name);
        entry.ifa_flags = flags;
        entries_.push_back(entry);
        // The three containers grow together, and one index stands for the same interface in all
        // of them.
        hasAddress_.push_back(address != nullptr);
        return *this;
    }

    std::deque<sockaddr_storage> addresses_;
    std::vector<ifaddrs> entries_;
    std::vector<bool> hasAddress_;
};

TEST(IosPathsTest, preferredAddressIsTheFirstUsableIpv4ElseTheFirstUsableIpv6) {
    struct Row {
        const char* name;
        InterfaceList list;
        std::optional<std::string> address;
    };
    std::vector<Row> rows;
    // The family outweighs the order: the IPv6 address comes first in the list, yet the IPv4 one
    // is taken.
    rows.push_back({"ipv4 over an earlier global ipv6",
                    InterfaceList().v6("en0", "2001:db8::5").v4("en0", "192.168.1.20"), "192.168.1.20"});
    rows.push_back({"loopback, cellular and tunnel give none",
                    InterfaceList()
                        .v4("lo0", "127.0.0.1", IFF_UP | IFF_LOOPBACK)
                        .v4("pdp_ip0", "10.1.2.3")
                        .v4("utun3", "10.8.0.2")
                        .v6("utun3", "2001:db8::9"),
                    std::nullopt});
    rows.push_back({"tunnels, containers and virtual machines give way to the LAN",
                    InterfaceList()
                        .v4("docker0", "172.17.0.1")
                        .v4("br-5f3a9c", "172.18.0.1")
                        .v4("veth12ab", "169.254.3.3")
                        .v4("virbr0", "192.168.122.1")
                        .v4("tun0", "10.8.0.2")
                        .v4("wg0", "10.66.0.2")
                        .v6("wg0", "fd42::2")
                        .v4("enp3s0", "192.168.1.20"),
                    "192.168.1.20"});
    rows.push_back({"a wireless interface is the LAN", InterfaceList().v4("wlp2s0", "192.168.0.14"), "192.168.0.14"});
    rows.push_back(
        {"interface down ignored", InterfaceList().v4("en0", "192.168.1.20", 0).v4("en1", "10.0.0.7"), "10.0.0.7"});
    // 169.254 and fe80 addresses are link-local and do not count, even when nothing else is left.
    rows.push_back({"link-local only gives none",
                    InterfaceList().v4("en0", "169.254.10.1").v6("en0", "fe80::1", IFF_UP, 2), std::nullopt});
    // fe80::1 is skipped and the search goes on to fd00::7, a private range that is still
    // accepted.
    rows.push_back({"ipv6 only takes the global without brackets",
                    InterfaceList().v6("en0", "fe80::1", IFF_UP, 2).v6("en0", "fd00::7"), "fd00::7"});
    rows.push_back(
        {"first of two ipv4 wins", InterfaceList().v4("en0", "192.168.1.20").v4("en1", "10.0.0.7"), "192.168.1.20"});
    rows.push_back({"names are case-sensitive", InterfaceList().v4("PDP_IP0", "10.1.2.3"), "10.1.2.3"});
    // An entry may have a null address, so that must be checked before its family is read.
    rows.push_back({"other families and missing addresses skipped",
                    InterfaceList().other("eth0").noAddress("eth0").v4("eth0", "172.16.0.4"), "172.16.0.4"});
    rows.push_back({"empty list", InterfaceList(), std::nullopt});
    // Not const, since head sets the links. It runs after the last row is added, because growing
    // the vector may move the lists and leave earlier links behind.
    for (Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(preferredNetworkAddress(row.list.head()), row.address);
    }
}

TEST(IosPathsTest, networkAddressOfThisMachineIsNeverLoopback) {
    const auto address = iosNetworkAddress();
    // A machine without a usable network gives no address, which is a valid result here.
    if (address) {
        EXPECT_NE(*address, "127.0.0.1");
        EXPECT_NE(*address, "::1");
        EXPECT_FALSE(address->starts_with("fe80:"));
    }
}

} // namespace
} // namespace tandrel::ios
