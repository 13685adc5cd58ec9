#pragma once

#include <optional>
#include <string>

struct ifaddrs;

// Where the app keeps its state, where received transfers go, and which local address other
// devices can reach. No state; any thread.
namespace tandrel::ios {

// The data home plus "/Tandrel"; not created here.
std::string iosStateDirectory();

// The documents directory plus "/Alınanlar"; not created here.
std::string iosReceiveDirectory();

// Creates the directory and every missing parent, each with mode 0700. An existing directory is
// success and keeps its mode. A refusal is a state error with the system's description of it.
void ensureIosDirectory(const std::string& path);

// The first IPv4 address of the first usable interface, else its first usable IPv6 address.
// A failed interface lookup is logged and gives none.
std::optional<std::string> iosNetworkAddress();

// The choice of `iosNetworkAddress` over a list of interface addresses in the system's order.
std::optional<std::string> preferredNetworkAddress(const ifaddrs* list);

} // namespace tandrel::ios
