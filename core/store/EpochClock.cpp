/*
 * Adapts the system clock to a callable that keeps no state.
 */
#include "store/EpochClock.h"

#include "runtime/SystemClock.h"

namespace tandrel::store {

EpochClock systemEpochClock() {
    return [] { return runtime::SystemClock().nowMs(); };
}

} // namespace tandrel::store
