#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// What reaches the app from outside, read without Qt: the bytes a second launch hands over, and
// where each link then goes. A pairing link from outside waits for the user's yes, and which
// links do is decided exactly as the controller will parse them.
namespace tandrel::ios {

// A hand-off may carry this much, the closing empty line included: a handful of links.
inline constexpr std::size_t kMaxUrlHandoffBytes = 64 * 1024;

// A hand-off is the URLs one per line, then an empty line.
struct UrlHandoff {
    enum class State {
        // The empty line has not come yet.
        INCOMPLETE,
        COMPLETE,
        // Past the size limit, or a line that is not UTF-8: nothing of it is taken.
        REFUSED,
    };
    State state = State::INCOMPLETE;
    // The URLs once complete, each without surrounding blanks.
    std::vector<std::string> urls;
};

// Reads what a peer has sent so far; bytes after the empty line are not read.
UrlHandoff readUrlHandoff(std::string_view bytes);

// The bytes that hand `urls` over, each without surrounding blanks: blank texts and texts holding
// a line feed are no URLs and are left out. None when they would pass the size limit.
std::optional<std::string> writeUrlHandoff(const std::vector<std::string>& urls);

struct OutsideLink {
    // A pairing link the controller would take: it waits for the user. Everything else goes on
    // at once, and the controller reports a text it refuses.
    bool ask = false;
    // For the prompt: "host:port" ("[host]:port" for IPv6) and the computer's name, each on
    // one line with control characters replaced.
    std::string address;
    std::string name;
};

OutsideLink routeOutsideLink(std::string_view text);

// `text` (UTF-8) with every control, line or paragraph separator and bidirectional formatting
// character replaced by U+FFFD, so it shows on one line as it is.
std::string oneLine(std::string_view text);

} // namespace tandrel::ios
