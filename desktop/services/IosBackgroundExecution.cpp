#include "desktop/services/IosBackgroundExecution.h"

#include "desktop/services/Markers.h"
#include "desktop/services/SystemLog.h"

namespace tandrel::ios {

void emitBackgroundEvent(std::string_view line) {
    Markers::emit(line);
    // Written as it is: the log line shows every "%" unchanged.
    systemLog(line);
}

} // namespace tandrel::ios
