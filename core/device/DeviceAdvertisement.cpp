/*
 * Builds, copies, hashes and prints the description a device gives of itself. The constructor
 * takes ownership of the values and then checks them, throwing an argument error at the first one
 * it refuses. The with* calls each pass one new value and copies of the others through that
 * constructor, so a changed copy obeys the same rules and the original stays as it was even when
 * the change is refused. Hashing and printing walk the two ordered sets, so equal advertisements
 * give equal results whatever order their members were inserted in.
 */
#include "device/DeviceAdvertisement.h"

#include "device/DeviceEndpoint.h"
#include "runtime/Failure.h"
#include "runtime/Hashing.h"
#include "runtime/Text.h"

namespace tandrel::device {

namespace {

// Formats the members in the set's own order, so versions 2 and 1 print as "[1, 2]"; an empty set
// prints as "[]".
template <typename Set, typename Format> std::string listText(const Set& values, Format format) {
    std::string text = "[";
    for (auto it = values.begin(); it != values.end(); ++it) {
        if (it != values.begin()) {
            text += ", ";
        }
        text += format(*it);
    }
    return text + "]";
}

} // namespace

DeviceAdvertisement::DeviceAdvertisement(std::string name, std::string identityHint, std::int32_t port,
                                         Versions versions, Capabilities capabilities, bool acceptingTransfers)
    : name_(std::move(name)), identityHint_(std::move(identityHint)), port_(port), versions_(std::move(versions)),
      capabilities_(std::move(capabilities)), acceptingTransfers_(acceptingTransfers) {
    // The checks look at the members, since the string and set parameters are already moved from.
    if (runtime::isBlank(name_)) {
        throw runtime::ArgumentError("device name is empty");
    }
    if (runtime::isBlank(identityHint_)) {
        throw runtime::ArgumentError("device identity hint is empty");
    }
    if (!validPort(port_)) {
        throw runtime::ArgumentError("invalid device port");
    }
    // The set is ordered, so its first member is its smallest.
    if (versions_.empty() || *versions_.begin() <= 0) {
        throw runtime::ArgumentError("invalid protocol versions");
    }
}

DeviceAdvertisement DeviceAdvertisement::withName(std::string name) const {
    return {std::move(name), identityHint_, port_, versions_, capabilities_, acceptingTransfers_};
}

DeviceAdvertisement DeviceAdvertisement::withIdentityHint(std::string identityHint) const {
    return {name_, std::move(identityHint), port_, versions_, capabilities_, acceptingTransfers_};
}

DeviceAdvertisement DeviceAdvertisement::withPort(std::int32_t port) const {
    return {name_, identityHint_, port, versions_, capabilities_, acceptingTransfers_};
}

// Replaces the whole set instead of adding to it; an empty set is refused by the constructor.
DeviceAdvertisement DeviceAdvertisement::withVersions(Versions versions) const {
    return {name_, identityHint_, port_, std::move(versions), capabilities_, acceptingTransfers_};
}

DeviceAdvertisement DeviceAdvertisement::withCapabilities(Capabilities capabilities) const {
    return {name_, identityHint_, port_, versions_, std::move(capabilities), acceptingTransfers_};
}

DeviceAdvertisement DeviceAdvertisement::withAcceptingTransfers(bool acceptingTransfers) const {
    return {name_, identityHint_, port_, versions_, capabilities_, acceptingTransfers};
}

std::size_t DeviceAdvertisement::hash() const noexcept {
    std::size_t seed = 0;
    seed = runtime::hashCombine(seed, name_);
    seed = runtime::hashCombine(seed, identityHint_);
    seed = runtime::hashCombine(seed, port_);
    for (std::int32_t version : versions_) {
        seed = runtime::hashCombine(seed, version);
    }
    // The count separates the two lists in the hash, so a last version is not mistaken for a first
    // capability. An empty capability set still contributes its 0.
    seed = runtime::hashCombine(seed, capabilities_.size());
    for (transfer::TransferContentKind kind : capabilities_) {
        seed = runtime::hashCombine(seed, kind);
    }
    seed = runtime::hashCombine(seed, acceptingTransfers_);
    return seed;
}

// The name and hint are printed as they are, without quoting, so the text is for people to read
// and not for parsing back.
std::string DeviceAdvertisement::toString() const {
    return "DeviceAdvertisement(name=" + name_ + ", identityHint=" + identityHint_ + ", port=" + std::to_string(port_) +
           ", versions=" + listText(versions_, [](std::int32_t v) { return std::to_string(v); }) + ", capabilities=" +
           listText(capabilities_, [](transfer::TransferContentKind k) { return std::string(transfer::nameOf(k)); }) +
           ", acceptingTransfers=" + (acceptingTransfers_ ? "true" : "false") + ")";
}

std::ostream& operator<<(std::ostream& out, const DeviceAdvertisement& advertisement) {
    return out << advertisement.toString();
}

} // namespace tandrel::device
