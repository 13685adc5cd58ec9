#pragma once

#include "transfer/stream/SendProgress.h"

#include <cstdint>
#include <optional>
#include <string>

namespace tandrel::ios {

// The progress markers of one computer-mode send, throttled to one per change of the processed
// count or per 32 MiB sent since the last one. Every send starts a new one.
class SendProgressMarkers {
public:
    static constexpr std::int64_t kByteStep = 33'554'432;

    // "TANDREL_SEND_PROGRESS done=.. total=.. bytes=.." when this report is due one, and
    // remembers it; none otherwise.
    std::optional<std::string> next(const transfer::SendProgress& progress);

private:
    std::int64_t processed_ = -1;
    std::int64_t bytes_ = -1;
};

// The average speed since the start mark: bytes per second, 0 before a whole millisecond passed.
double averageSpeed(std::int64_t bytes, std::int64_t elapsedMs) noexcept;

} // namespace tandrel::ios
