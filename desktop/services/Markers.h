#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tandrel::ios {

// The one way status markers leave the process: one line each on standard output, an event
// name starting with "TANDREL_" and blank-separated key=value fields. No state, any thread.
class Markers {
public:
    // The version of the marker line format, also the ready line's `v`.
    static constexpr std::int32_t PROTOCOL_VERSION = 1;

    Markers() = delete;

    // "TANDREL_READY v=1 name=" and the name with each LF, then each CR, replaced by a blank.
    static std::string readyLine(std::string_view name);

    // Writes the line and one LF to standard output in a single write, then flushes. The line
    // goes out unchanged; the result of the write is not examined.
    static void emit(std::string_view line);
};

} // namespace tandrel::ios
