/*
 * Serializes a share draft to the bytes of its JSON document, with each entry's kind written as
 * its raw text and the entries in vector order.
 */
#include "TandrelShare/SharedDraft.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace tandrel::share {

QByteArray encodeDraftJson(const SharedDraft& draft) {
    QJsonArray entries;
    for (const SharedDraftEntry& entry : draft.entries) {
        // A string_view need not end in a null, so its length is passed along below; Latin-1 is
        // enough for the ASCII raw texts.
        const std::string_view kind = rawText(entry.kind);
        // QJsonObject keeps its keys sorted, which is the order the reader expects.
        entries.append(QJsonObject{{"id", entry.id},
                                   {"kind", QString::fromLatin1(kind.data(), static_cast<qsizetype>(kind.size()))},
                                   {"name", entry.name},
                                   {"path", entry.path}});
    }
    const QJsonObject document{
        {"entries", entries}, {"id", draft.id}, {"owner", draft.owner}, {"version", draft.version}};
    return QJsonDocument(document).toJson(QJsonDocument::Compact);
}

} // namespace tandrel::share
