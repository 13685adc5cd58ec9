/*
 * Answers type questions from the registered identifiers alone, without starting a load; one
 * conforming type is enough, and an empty list gives false.
 */
#include "TandrelShare/ShareItemProvider.h"

#include "TandrelShare/UniformType.h"

namespace tandrel::share {

bool ShareItemProvider::hasItemConformingTo(const QString& type) const {
    for (const QString& registered : registeredTypeIdentifiers()) {
        if (uniform_type::conformsTo(registered, type)) {
            return true;
        }
    }
    return false;
}

bool ShareItemProvider::canLoadText() const {
    return hasItemConformingTo(uniform_type::kPlainText);
}

} // namespace tandrel::share
