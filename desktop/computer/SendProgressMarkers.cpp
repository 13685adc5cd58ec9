/*
 * Decides which progress reports of a send become a marker line, and works out its average speed.
 */
#include "desktop/computer/SendProgressMarkers.h"

namespace tandrel::ios {

std::optional<std::string> SendProgressMarkers::next(const transfer::SendProgress& progress) {
    const std::int64_t processed = progress.processed();
    const std::int64_t bytes = progress.stats().bytes();
    // Both fields start at -1, so a first count of 0 is already due. With the count unchanged
    // after a marker at 40,000,000 bytes, the next is due at 73,554,432.
    if (processed == processed_ && bytes - bytes_ < kByteStep) {
        return std::nullopt;
    }
    processed_ = processed;
    bytes_ = bytes;
    return "TANDREL_SEND_PROGRESS done=" + std::to_string(processed) +
           " total=" + std::to_string(progress.totalAssets()) + " bytes=" + std::to_string(bytes);
}

double averageSpeed(std::int64_t bytes, std::int64_t elapsedMs) noexcept {
    return elapsedMs >= 1 ? static_cast<double>(bytes) * 1000.0 / static_cast<double>(elapsedMs) : 0.0;
}

} // namespace tandrel::ios
