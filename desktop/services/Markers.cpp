/*
 * Builds the ready marker's text and writes marker lines straight to the standard output
 * descriptor, past stdio's buffer.
 */
#include "desktop/services/Markers.h"

#include <algorithm>
#include <cstdio>
#include <unistd.h>

namespace tandrel::ios {

std::string Markers::readyLine(std::string_view name) {
    std::string line = "TANDREL_READY v=" + std::to_string(PROTOCOL_VERSION) + " name=";
    // Replacing starts after the fixed text: a name "a\r\nb" becomes "a", two blanks, "b".
    const std::size_t start = line.size();
    line += name;
    std::replace(line.begin() + static_cast<std::ptrdiff_t>(start), line.end(), '\n', ' ');
    std::replace(line.begin() + static_cast<std::ptrdiff_t>(start), line.end(), '\r', ' ');
    return line;
}

void Markers::emit(std::string_view line) {
    // Line and LF are joined first so that one write call carries both.
    std::string out;
    out.reserve(line.size() + 1);
    out.append(line);
    out.push_back('\n');
    // Anything buffered in stdio goes first, so lines keep their order.
    std::fflush(stdout);
    [[maybe_unused]] const ssize_t written = ::write(STDOUT_FILENO, out.data(), out.size());
    std::fflush(stdout);
}

} // namespace tandrel::ios
