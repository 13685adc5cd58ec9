/*
 * Prints share entries and drafts as readable text; a draft writes its entries through the entry
 * operator, separated by commas, so one without entries ends in "entries=[])".
 */
#include "desktop/services/IosSharedDraft.h"

namespace tandrel::ios {

std::ostream& operator<<(std::ostream& out, const IosSharedEntry& entry) {
    return out << "IosSharedEntry(url=" << entry.url.toString().toStdString() << ", kind=" << entry.kind << ")";
}

std::ostream& operator<<(std::ostream& out, const IosSharedDraft& draft) {
    out << "IosSharedDraft(id=" << draft.id << ", entries=[";
    for (std::size_t i = 0; i < draft.entries.size(); ++i) {
        out << (i == 0 ? "" : ", ") << draft.entries[i];
    }
    return out << "])";
}

} // namespace tandrel::ios
