#pragma once

#include <string_view>

namespace tandrel::ios {

// The platform log: one line on standard error, written unchanged in a single write.
void systemLog(std::string_view line);

} // namespace tandrel::ios
