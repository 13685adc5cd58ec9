#pragma once

#include <QString>

// The few uniform type identifiers that share items are described by, with their conformance
// (public.image conforms to public.data, public.file-url to public.url, ...).
namespace tandrel::share::uniform_type {

inline const QString kItem = QStringLiteral("public.item");
inline const QString kData = QStringLiteral("public.data");
inline const QString kDirectory = QStringLiteral("public.directory");
inline const QString kFolder = QStringLiteral("public.folder");
inline const QString kImage = QStringLiteral("public.image");
inline const QString kMovie = QStringLiteral("public.movie");
inline const QString kText = QStringLiteral("public.text");
inline const QString kPlainText = QStringLiteral("public.plain-text");
inline const QString kUrl = QStringLiteral("public.url");
inline const QString kFileUrl = QStringLiteral("public.file-url");

bool isKnown(const QString& type);

// True when `type` is `target` or one of its ancestors is; unknown types conform to nothing else.
bool conformsTo(const QString& type, const QString& target);

} // namespace tandrel::share::uniform_type
