/*
 * Adds the newline to a copy of the line and ignores the result of the write.
 */
#include "desktop/services/SystemLog.h"

#include <string>
#include <unistd.h>

namespace tandrel::ios {

void systemLog(std::string_view line) {
    std::string out(line);
    out.push_back('\n');
    [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, out.data(), out.size());
}

} // namespace tandrel::ios
