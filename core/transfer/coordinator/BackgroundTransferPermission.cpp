/*
 * Computes a hash and a text form of a permission, both from the same five values: id, peer,
 * transfer id, manifest digest and trust epoch.
 */
#include "transfer/coordinator/BackgroundTransferPermission.h"

namespace tandrel::transfer {

namespace {

void mix(std::size_t& seed, std::size_t value) noexcept {
    // The shifts make the result depend on order; plain XOR would let two equal values cancel out.
    seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
}

} // namespace

std::size_t BackgroundTransferPermission::hash() const noexcept {
    // A field may enter here only if equality compares it too, or equal permissions could get
    // different hashes.
    std::size_t seed = std::hash<std::string>()(id_);
    mix(seed, peer_.hash());
    mix(seed, std::hash<std::string>()(binding_.transferId()));
    mix(seed, std::hash<std::string>()(binding_.manifestDigest()));
    mix(seed, std::hash<std::int64_t>()(trustEpoch_));
    return seed;
}

std::string BackgroundTransferPermission::toString() const {
    return "BackgroundTransferPermission(id=" + id_ + ", peer=" + peer_.toString() +
           ", binding=TransferBinding(transferId=" + binding_.transferId() +
           ", manifestDigest=" + binding_.manifestDigest() + "), trustEpoch=" + std::to_string(trustEpoch_) + ")";
}

std::ostream& operator<<(std::ostream& out, const BackgroundTransferPermission& permission) {
    return out << permission.toString();
}

} // namespace tandrel::transfer
