/*
 * Each message object is made on the first call and shared from then on; C++ makes that
 * initialisation safe across threads.
 */
#include "wire/Bye.h"
#include "wire/KeepAlive.h"

namespace tandrel::wire {

const std::shared_ptr<const KeepAlive>& KeepAlive::instance() {
    static const std::shared_ptr<const KeepAlive> keepAlive(new KeepAlive());
    return keepAlive;
}

const std::shared_ptr<const Bye>& Bye::instance() {
    static const std::shared_ptr<const Bye> bye(new Bye());
    return bye;
}

} // namespace tandrel::wire
