#pragma once

#include <cstdint>
#include <string>

// The Turkish number and date forms every screen shows. The conventions are fixed, not the
// device's locale: decimal comma, "." between thousands, 1000-based size units. Only the date's
// time zone comes from the device. Pure, and safe from any thread.
namespace tandrel::ui {

// "999 B", "1,0 KB", "1000,0 KB", "9,2 EB": one decimal, rounded once after the unit is chosen.
std::string formatBytes(std::int64_t bytes);

// "12.345": digits grouped by three from the right.
std::string formatCount(std::int32_t count);

// "14.11.2023 22:13" in the device's current time zone.
std::string formatFinishedAt(std::int64_t millis);

} // namespace tandrel::ui
