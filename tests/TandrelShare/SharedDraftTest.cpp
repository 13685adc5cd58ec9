/*
 * Pins the stored form of a shared draft: the exact bytes of its JSON and the text that stands for
 * each content kind. Both are compared literally, so a change in key order, spacing, escaping or
 * spelling fails here.
 */
#include "TandrelShare/SharedDraft.h"

#include <gtest/gtest.h>

namespace tandrel::share {
namespace {

TEST(SharedDraftTest, JsonIsCompactWithSortedKeysAndRawUtf8) {
    const QString first = QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950e");
    const QString second = QStringLiteral("7c9e6679-7425-40de-944b-e07fc1f90ae7");
    // The fields are given as version, owner, id, entries, which differs from the sorted order
    // expected in the output, so the test would notice keys written in declaration order.
    const SharedDraft draft{1,
                            QStringLiteral("app.tandrel.TandrelShare"),
                            QStringLiteral("16fd2706-8baf-433b-82eb-8c7fada847da"),
                            {{first, QStringLiteral("Çizim ağacı.png"), SharedContentKind::PHOTO,
                              QStringLiteral("items/") + first + QStringLiteral("/Çizim ağacı.png")},
                             {second, QStringLiteral("Bağlantı.txt"), SharedContentKind::LINK,
                              QStringLiteral("items/") + second + QStringLiteral("/Bağlantı.txt")}}};

    const QByteArray expected =
        QStringLiteral(R"({"entries":[)"
                       R"({"id":"0f8fad5b-d9cb-469f-a165-70867728950e","kind":"photo",)"
                       R"("name":"Çizim ağacı.png",)"
                       R"("path":"items/0f8fad5b-d9cb-469f-a165-70867728950e/Çizim ağacı.png"},)"
                       R"({"id":"7c9e6679-7425-40de-944b-e07fc1f90ae7","kind":"link",)"
                       R"("name":"Bağlantı.txt",)"
                       R"("path":"items/7c9e6679-7425-40de-944b-e07fc1f90ae7/Bağlantı.txt"}],)"
                       R"("id":"16fd2706-8baf-433b-82eb-8c7fada847da",)"
                       R"("owner":"app.tandrel.TandrelShare","version":1})")
            .toUtf8();
    EXPECT_EQ(encodeDraftJson(draft), expected);
}

TEST(SharedDraftTest, EveryKindHasItsRawText) {
    struct Row {
        SharedContentKind kind;
        const char* raw;
    };
    const Row rows[] = {{SharedContentKind::FILE, "file"},   {SharedContentKind::FOLDER, "folder"},
                        {SharedContentKind::PHOTO, "photo"}, {SharedContentKind::VIDEO, "video"},
                        {SharedContentKind::TEXT, "text"},   {SharedContentKind::LINK, "link"}};
    // Each kind is converted both ways, so the two functions cannot drift apart for these values.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.raw);
        EXPECT_EQ(rawText(row.kind), row.raw);
        EXPECT_EQ(sharedContentKindFromRawText(row.raw), row.kind);
    }
    // Matching is case-sensitive, and an unknown word gives no kind, not a default: a photo is
    // "photo", never "image".
    EXPECT_EQ(sharedContentKindFromRawText("File"), std::nullopt);
    EXPECT_EQ(sharedContentKindFromRawText("image"), std::nullopt);
}

} // namespace
} // namespace tandrel::share
