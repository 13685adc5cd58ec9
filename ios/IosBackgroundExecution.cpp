#include "ios/IosBackgroundExecution.h"

#include "ios/Markers.h"
#include "ios/SystemLog.h"

namespace tandrel::ios {

void emitBackgroundEvent(std::string_view line) {
    Markers::emit(line);
    // Written as it is: the log line shows every "%" unchanged.
    systemLog(line);
}

} // namespace tandrel::ios
