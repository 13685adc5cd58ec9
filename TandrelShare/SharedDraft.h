#pragma once

#include "TandrelShare/SharedContentKind.h"

#include <QByteArray>
#include <QString>

#include <vector>

namespace tandrel::share {

// One stored item of a draft. `id` is a lower-case UUID that also names the entry's directory;
// `path` is always "items/" + id + "/" + name, relative to the draft directory.
struct SharedDraftEntry {
    QString id;
    QString name;
    SharedContentKind kind;
    QString path;
};

// The document "draft.json". `entries` keeps the order in which the items were stored.
struct SharedDraft {
    static constexpr int kVersion = 1;
    // The app refuses a larger "draft.json" (several thousand items, or fewer with long names).
    static constexpr qsizetype kMaxEncodedBytes = 1'048'576;

    int version = kVersion;
    QString owner;
    QString id;
    std::vector<SharedDraftEntry> entries;
};

// Compact JSON, keys of every object in ascending order, non-ASCII text written as UTF-8.
QByteArray encodeDraftJson(const SharedDraft& draft);

} // namespace tandrel::share
