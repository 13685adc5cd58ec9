// Safe names from any display name a peer may send: the result is one path segment that common
// file systems accept, holding nothing that hides or reorders part of it, at most 255 bytes of
// well-formed UTF-8, and cleaning it again changes nothing. The clash forms keep every rule,
// carry their suffix and differ from one another.
#include "FuzzCheck.h"
#include "runtime/Text.h"
#include "transfer/model/SafeName.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>

using tandrel::fuzz::require;
using tandrel::transfer::SafeName;

namespace {

std::string asciiUpper(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
    return out;
}

bool reservedDeviceName(std::string_view name) {
    const std::string head = asciiUpper(name.substr(0, name.find('.')));
    if (head == "CON" || head == "PRN" || head == "AUX" || head == "NUL") {
        return true;
    }
    return head.size() == 4 && (head.starts_with("COM") || head.starts_with("LPT")) && head[3] >= '1' && head[3] <= '9';
}

void requireSafe(const std::string& name, std::string_view form) {
    require(!name.empty() && name.size() <= SafeName::kMaxBytes, "a safe name has 1 to 255 bytes", form);
    require(tandrel::runtime::isValidUtf8(name), "a safe name is well-formed UTF-8", form);
    for (const char c : name) {
        require(static_cast<unsigned char>(c) >= 0x20 && std::string_view("/\\<>:\"|?*").find(c) == std::string::npos,
                "a safe name holds no separator, control or refused character", form);
    }
    for (const char32_t c : tandrel::runtime::decodeUtf8(name)) {
        const bool invisible = c == 0x7F || (c >= 0x80 && c <= 0x9F) || c == 0x061C || c == 0x200E || c == 0x200F ||
                               (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
        require(!invisible, "a safe name holds no DEL, C1 or bidirectional control", form);
    }
    require(name.back() != '.' && name.back() != ' ', "a safe name does not end in a dot or a blank", form);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input = tandrel::fuzz::textOf(data, size);
    try {
        const std::string name = SafeName::file(input);
        requireSafe(name, "file");
        require(!reservedDeviceName(name), "a safe name is no reserved device name");
        require(SafeName::file(name) == name, "a safe name is its own safe form");
        // A clash is resolved by trying n = 1, 2, ... while the name is taken, which ends only
        // when every n gives another name. (A clash form may equal the name itself when a long
        // name already ends in that suffix; the taken name is then simply skipped.)
        std::set<std::string> forms;
        for (const std::int32_t n : std::array{1, 2, 9, 10, 99, 100, 2'147'483'647}) {
            const std::string suffixed = SafeName::withSuffix(input, n);
            requireSafe(suffixed, "withSuffix");
            require(suffixed.find(" (" + std::to_string(n) + ")") != std::string::npos,
                    "a clash form carries its suffix");
            require(forms.insert(suffixed).second, "each suffix gives another clash form", suffixed);
        }
    } catch (const tandrel::runtime::Failure& failure) {
        tandrel::fuzz::unexpected("SafeName", failure);
    }
    return 0;
}
