/*
 * Tells a handler whether the machine has a usable network path, first from the loop soon after
 * start and then on each change. A notification makes the socket readable, the Avahi loop calls
 * onReadable, and that drains the socket and calls update, which reads the interfaces afresh and
 * passes the result on. Without a watch, update sets its own timer again and so becomes the poll.
 * started_ ties start and cancel together: a second start does nothing until cancel has released
 * the timer, watch and socket.
 */
#include "platform/dnssd/NetlinkPathMonitor.h"

#include <array>
#include <avahi-common/watch.h>
#include <cerrno>
#include <ifaddrs.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tandrel::platform {
namespace {

// How often the interfaces are read when rtnetlink cannot tell of changes.
constexpr std::int64_t kPollIntervalMs = 2'000;

int openNetlink() {
    // Non-blocking, so that the draining loop in onReadable ends with EAGAIN instead of stalling
    // the event loop.
    const int fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_NONBLOCK | SOCK_CLOEXEC, NETLINK_ROUTE);
    if (fd < 0) {
        return -1;
    }
    sockaddr_nl address{};
    address.nl_family = AF_NETLINK;
    address.nl_groups = RTMGRP_LINK | RTMGRP_IPV4_IFADDR | RTMGRP_IPV6_IFADDR;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

} // namespace

PathStatus currentPathStatus() {
    ifaddrs* interfaces = nullptr;
    if (::getifaddrs(&interfaces) != 0) {
        return PathStatus::UNSATISFIED;
    }
    bool usable = false;
    constexpr unsigned kWanted = IFF_UP | IFF_RUNNING | IFF_MULTICAST;
    for (const ifaddrs* entry = interfaces; entry != nullptr && !usable; entry = entry->ifa_next) {
        // getifaddrs may list an interface without an address, so the pointer is tested before
        // sa_family is read. The three wanted flags must be set together: one that is up but not
        // running does not count.
        if (entry->ifa_addr == nullptr || (entry->ifa_flags & kWanted) != kWanted ||
            (entry->ifa_flags & IFF_LOOPBACK) != 0) {
            continue;
        }
        usable = entry->ifa_addr->sa_family == AF_INET || entry->ifa_addr->sa_family == AF_INET6;
    }
    ::freeifaddrs(interfaces);
    return usable ? PathStatus::SATISFIED : PathStatus::UNSATISFIED;
}

NetlinkPathMonitor::NetlinkPathMonitor(const AvahiPoll* poll) : poll_(poll), updateTimer_(poll, [this] { update(); }) {}

NetlinkPathMonitor::~NetlinkPathMonitor() {
    cancel();
}

void NetlinkPathMonitor::start(UpdateHandler onUpdate) {
    if (started_) {
        return;
    }
    started_ = true;
    onUpdate_ = std::move(onUpdate);
    socket_ = openNetlink();
    if (socket_ >= 0) {
        auto callback = [](AvahiWatch*, int, AvahiWatchEvent, void* self) {
            static_cast<NetlinkPathMonitor*>(self)->onReadable();
        };
        watch_ = poll_->watch_new(poll_, socket_, AVAHI_WATCH_IN, callback, this);
    }
    // The first update comes from the loop, with the path as it is now.
    updateTimer_.startAfter(0);
}

void NetlinkPathMonitor::cancel() {
    if (!started_) {
        return;
    }
    started_ = false;
    onUpdate_ = nullptr;
    updateTimer_.cancel();
    // The watch goes before the socket is closed, so the loop never watches a descriptor number
    // that is closed or reused.
    if (watch_ != nullptr) {
        poll_->watch_free(watch_);
        watch_ = nullptr;
    }
    if (socket_ >= 0) {
        ::close(socket_);
        socket_ = -1;
    }
}

void NetlinkPathMonitor::onReadable() {
    // The messages only say that something changed; the interfaces are read afresh. An overrun
    // (ENOBUFS) means the same.
    std::array<char, 8192> buffer{};
    // The limit keeps a steady stream of messages from holding the loop here.
    for (int reads = 0; reads < 64; ++reads) {
        const ssize_t received = ::recv(socket_, buffer.data(), buffer.size(), 0);
        if (received < 0 && errno != ENOBUFS && errno != EINTR) {
            break;
        }
    }
    update();
}

void NetlinkPathMonitor::update() {
    if (!started_) {
        return;
    }
    // Set before the handler runs, so a handler that calls cancel also stops this timer.
    if (watch_ == nullptr) {
        updateTimer_.startAfter(kPollIntervalMs);
    }
    // A copy is called because the handler may call cancel, which clears onUpdate_ while the call
    // is still running.
    auto handler = onUpdate_;
    handler(currentPathStatus());
}

} // namespace tandrel::platform
