#include "transfer/model/SafeName.h"

#include "runtime/Failure.h"
#include "runtime/Text.h"
#include "transfer/model/UnicodeText.h"

#include <algorithm>
#include <array>

namespace tandrel::transfer {

namespace {

constexpr std::u32string_view kReplaced = U"<>:\"|?*";
constexpr std::array<std::string_view, 4> kReservedNames{"CON", "PRN", "AUX", "NUL"};
constexpr std::string_view kUnnamed = "unnamed";

// Characters that change how a name reads without showing themselves: DEL, the C1 controls and
// Unicode's bidirectional controls (embeddings, overrides, isolates and the three marks), which
// make "fatura", U+202E, "fdp.exe" read as "faturaexe.pdf". They are replaced, not dropped, so the
// name shows that something stood there.
bool isInvisibleControl(char32_t c) noexcept {
    return c == 0x7F || (c >= 0x80 && c <= 0x9F) || c == 0x061C || c == 0x200E || c == 0x200F ||
           (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

bool isReservedDeviceName(std::string_view name) {
    const std::string_view piece = name.substr(0, name.find('.'));
    // Upper-casing never leaves fewer characters than it was given, and every byte that does not
    // continue a sequence starts one: a head of more than four is no reserved name, which tells
    // most names apart without mapping their case.
    const auto characters = std::count_if(piece.begin(), piece.end(),
                                          [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; });
    if (characters > 4) {
        return false;
    }
    const std::string head = unicode::upperCase(piece);
    for (std::string_view reserved : kReservedNames) {
        if (head == reserved) {
            return true;
        }
    }
    // COM1..COM9 and LPT1..LPT9; the upper-cased head is ASCII here, so bytes are characters.
    return head.size() == 4 && (head.starts_with("COM") || head.starts_with("LPT")) && head[3] >= '1' && head[3] <= '9';
}

struct Split {
    std::string_view base;
    std::string_view extension;
};

// The extension starts at the last "." when that dot is not the first character.
Split split(std::string_view name) {
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) {
        return {name, {}};
    }
    return {name.substr(0, dot), name.substr(dot)};
}

// Removes every "." and " " at the end.
std::string_view trimEnd(std::string_view text) {
    while (!text.empty() && (text.back() == '.' || text.back() == ' ')) {
        text.remove_suffix(1);
    }
    return text;
}

// A cut can end the name on a blank or leave a device name in front of the extension, so the
// rules of `clean` are applied again to what the cut left: blanks (and an extension reduced to
// its dot) go, a device name gets its "_" within the same budget, and nothing left is "unnamed".
std::string fit(Split parts, std::string_view suffix) {
    const std::string_view extension =
        trimEnd(runtime::cutUtf8(parts.extension, SafeName::kMaxBytes - 1 - suffix.size()));
    const std::size_t budget = SafeName::kMaxBytes - suffix.size() - extension.size();
    std::string base(runtime::cutUtf8(parts.base, budget));
    if (suffix.empty() && extension.empty()) {
        base.resize(trimEnd(base).size());
    }
    if (suffix.empty() && isReservedDeviceName(base + std::string(extension))) {
        const std::string guarded = "_" + base;
        base = runtime::cutUtf8(guarded, budget);
    }
    std::string out;
    out.reserve(base.size() + suffix.size() + extension.size());
    out.append(base).append(suffix).append(extension);
    return out.empty() ? std::string(kUnnamed) : out;
}

// Steps 1 to 4: characters dropped or replaced, trailing dots and spaces removed, the reserved
// names guarded. The input is decoded first, so ill-formed bytes come out as U+FFFD.
std::string clean(std::string_view name) {
    std::string out;
    out.reserve(name.size());
    for (char32_t c : runtime::decodeUtf8(name)) {
        if (c == U'/' || c == U'\\' || c < 0x20) {
            continue;
        }
        const bool replaced = kReplaced.find(c) != std::u32string_view::npos || isInvisibleControl(c);
        runtime::appendUtf8(out, replaced ? U'_' : c);
    }
    out.resize(trimEnd(out).size());
    if (out.empty()) {
        return std::string(kUnnamed);
    }
    if (isReservedDeviceName(out)) {
        out.insert(out.begin(), '_');
    }
    return out;
}

} // namespace

std::string SafeName::file(std::string_view name) {
    return fit(split(clean(name)), {});
}

std::string SafeName::withSuffix(std::string_view name, std::int32_t n) {
    if (n <= 0) {
        throw runtime::ArgumentError("Failed requirement.");
    }
    const std::string safe = file(name);
    return fit(split(safe), " (" + std::to_string(n) + ")");
}

} // namespace tandrel::transfer
