/*
 * Builds the app's directory paths, creates directories privately, and picks the local address to
 * show to other devices. Creation walks the path from the top and stops at the first refusal. The
 * address choice filters the system's interface list and then ranks what is left, with IPv4 ahead
 * of IPv6; it works on a list passed in, so it can run without asking the system.
 */
#include "desktop/services/IosPaths.h"

#include "desktop/services/SystemLog.h"
#include "platform/dnssd/NumericHost.h"
#include "platform/xdg/XdgDirectories.h"
#include "runtime/Failure.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <span>
#include <sys/stat.h>
#include <system_error>

namespace tandrel::ios {

namespace {

constexpr mode_t kPrivateDirectoryMode = 0700;

[[noreturn]] void failCreation(int error) {
    // The system's text for the error number: fixed, and free of the path.
    std::string description = error != 0 ? std::system_category().message(error) : std::string();
    throw runtime::StateError(description.empty() ? "directory creation failed" : description);
}

// One directory: made with 0700, or already a directory (through a link, as the system resolves it).
void makeDirectory(const std::string& path, bool parent) {
    // Trying to create first and looking only after a refusal also covers a directory that
    // something else makes at the same moment.
    if (::mkdir(path.c_str(), kPrivateDirectoryMode) == 0) {
        return;
    }
    const int error = errno;
    if (error == EEXIST) {
        struct stat status {};
        if (::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) {
            return;
        }
    }
    // A file standing where a parent should be is reported as "not a directory". For /a/b/c with a
    // file at /a/b the error is ENOTDIR; with a file at /a/b/c itself it stays EEXIST.
    failCreation(error == EEXIST && parent ? ENOTDIR : error);
}

// The size of the address structure depends on its family. Other families, such as link-layer
// entries, give none and are skipped by the caller.
std::optional<std::size_t> addressLength(int family) {
    switch (family) {
    case AF_INET:
        return sizeof(sockaddr_in);
    case AF_INET6:
        return sizeof(sockaddr_in6);
    default:
        return std::nullopt;
    }
}

} // namespace

std::string iosStateDirectory() {
    return platform::dataHome() + "/Tandrel";
}

std::string iosReceiveDirectory() {
    return platform::userDirectory("DOCUMENTS", "Documents") + "/Alınanlar";
}

void ensureIosDirectory(const std::string& path) {
    if (path.empty()) {
        failCreation(ENOENT);
    }
    // Every proper prefix that ends before a "/", then the path itself.
    for (std::size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1)) {
        // Searching from index 1 leaves out the root, and this test skips repeated slashes:
        // /a//b/c makes /a, then /a//b, then the whole path.
        if (path[slash - 1] != '/') {
            makeDirectory(path.substr(0, slash), true);
        }
    }
    makeDirectory(path, false);
}

// Interfaces whose address no other device of the local network can reach: cellular and VPN
// tunnels, and the bridges and pairs of containers and virtual machines.
bool unreachableFromTheNetwork(std::string_view name) {
    // Matched by prefix, so "wg0" and "br-1f2e" are excluded, while a bridge named "br0" stays
    // eligible.
    static constexpr std::string_view kPrefixes[] = {"pdp_ip", "utun", "tun", "wg", "docker", "br-", "veth", "virbr"};
    return std::any_of(std::begin(kPrefixes), std::end(kPrefixes),
                       [&](std::string_view prefix) { return name.starts_with(prefix); });
}

std::optional<std::string> preferredNetworkAddress(const ifaddrs* list) {
    std::optional<std::string> chosen;
    // One worse than the worst real rank, so the first usable address of either family is taken.
    int chosenRank = 2;
    for (const ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
        const std::string_view name = entry->ifa_name != nullptr ? entry->ifa_name : "";
        // The system may list an interface without an address, so the null test must come before
        // the family is read.
        if (entry->ifa_addr == nullptr || (entry->ifa_flags & IFF_UP) == 0 || (entry->ifa_flags & IFF_LOOPBACK) != 0 ||
            unreachableFromTheNetwork(name)) {
            continue;
        }
        const int family = entry->ifa_addr->sa_family;
        const auto length = addressLength(family);
        if (!length) {
            continue;
        }
        const auto host =
            platform::numericHost(std::span(reinterpret_cast<const std::uint8_t*>(entry->ifa_addr), *length));
        // Link-local addresses are passed over: an IPv6 one needs an interface scope to be used,
        // and 169.254 is what a host gives itself when it gets no other address.
        if (!host || host->starts_with("fe80:") || host->starts_with("169.254.")) {
            continue;
        }
        const int rank = family == AF_INET ? 0 : 1;
        if (rank < chosenRank) {
            chosen = host;
            chosenRank = rank;
        }
    }
    return chosen;
}

std::optional<std::string> iosNetworkAddress() {
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) {
        systemLog("Tandrel interface lookup failed: " + std::to_string(errno));
        return std::nullopt;
    }
    std::optional<std::string> address;
    // The list belongs to this function and must be freed on both ways out, since building the
    // strings can throw.
    try {
        address = preferredNetworkAddress(list);
    } catch (...) {
        ::freeifaddrs(list);
        throw;
    }
    ::freeifaddrs(list);
    return address;
}

} // namespace tandrel::ios
