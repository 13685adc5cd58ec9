/*
 * Answers conformance questions by walking a fixed table upward: conformsTo looks up a type's
 * direct parents and recurses into each until the target turns up or the roots are reached. A type
 * outside the table matches only itself.
 */
#include "TandrelShare/UniformType.h"

#include <array>
#include <initializer_list>

namespace tandrel::share::uniform_type {

namespace {

struct Declaration {
    QString type;
    std::initializer_list<const char*> parents;
};

// Each parent must be spelled exactly as some entry's `type`; a misspelled one would end the walk
// there, and the ancestors above it would not be found.
const std::array<Declaration, 13> kDeclarations{{
    {kItem, {}},
    {kData, {"public.item"}},
    {QStringLiteral("public.content"), {"public.item"}},
    {kDirectory, {"public.item"}},
    {kFolder, {"public.directory"}},
    {kImage, {"public.data", "public.content"}},
    {QStringLiteral("public.audiovisual-content"), {"public.data", "public.content"}},
    {kMovie, {"public.audiovisual-content"}},
    {kText, {"public.data", "public.content"}},
    {kPlainText, {"public.text"}},
    {QStringLiteral("public.utf8-plain-text"), {"public.plain-text"}},
    {kUrl, {"public.data"}},
    {kFileUrl, {"public.url"}},
}};

const Declaration* find(const QString& type) {
    for (const Declaration& declaration : kDeclarations) {
        if (declaration.type == type) {
            return &declaration;
        }
    }
    return nullptr;
}

} // namespace

bool isKnown(const QString& type) {
    return find(type) != nullptr;
}

// For example, public.movie reaches public.data through public.audiovisual-content, while
// public.folder does not: its chain is public.directory, then public.item.
bool conformsTo(const QString& type, const QString& target) {
    if (type == target) {
        return true;
    }
    const Declaration* declaration = find(type);
    if (declaration == nullptr) {
        return false;
    }
    // The hierarchy is a few levels deep and acyclic, so the recursion ends.
    for (const char* parent : declaration->parents) {
        if (conformsTo(QString::fromLatin1(parent), target)) {
            return true;
        }
    }
    return false;
}

} // namespace tandrel::share::uniform_type
