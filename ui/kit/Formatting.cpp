#include "ui/kit/Formatting.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <string_view>

namespace tandrel::ui {

std::string formatBytes(std::int64_t bytes) {
    if (bytes <= 999) {
        return std::to_string(bytes) + " B";
    }
    constexpr std::array<std::string_view, 7> kUnits{"B", "KB", "MB", "GB", "TB", "PB", "EB"};
    auto value = static_cast<double>(bytes);
    std::size_t unit = 0;
    while (value >= 1000 && unit < kUnits.size() - 1) {
        value /= 1000;
        ++unit;
    }
    // Rounded once, here: 999.95 KB reads "1000,0 KB" and is not carried into MB.
    const auto tenths = static_cast<std::int64_t>(std::floor(value * 10 + 0.5));
    return std::to_string(tenths / 10) + "," + std::to_string(tenths % 10) + " " + std::string(kUnits[unit]);
}

std::string formatCount(std::int32_t count) {
    const std::string digits = std::to_string(count);
    const std::size_t sign = count < 0 ? 1 : 0;
    std::string grouped = digits.substr(0, sign);
    for (std::size_t i = sign; i < digits.size(); ++i) {
        if (i > sign && (digits.size() - i) % 3 == 0) {
            grouped += '.';
        }
        grouped += digits[i];
    }
    return grouped;
}

std::string formatFinishedAt(std::int64_t millis) {
    // The instant keeps its milliseconds as a fraction, so -1 ms is still the minute before the epoch.
    const auto seconds = static_cast<std::time_t>(std::floor(static_cast<double>(millis) / 1000.0));
    // localtime_r may keep the zone it read first; the device's zone may have changed since.
    tzset();
    std::tm local{};
    if (localtime_r(&seconds, &local) == nullptr) {
        gmtime_r(&seconds, &local);
    }
    // "yyyy" is the year of the era: the year before 1 is 1 (BC), not 0.
    const long long year = static_cast<long long>(local.tm_year) + 1900;
    const long long eraYear = year > 0 ? year : 1 - year;
    std::array<char, 64> text{};
    std::snprintf(text.data(), text.size(), "%02d.%02d.%04lld %02d:%02d", local.tm_mday, local.tm_mon + 1, eraYear,
                  local.tm_hour, local.tm_min);
    return text.data();
}

} // namespace tandrel::ui
