/*
 * Checks the path from command line to item providers in three stages: parseShareArguments turns
 * raw bytes into typed arguments, shareInputItems turns those into input items with attachments,
 * and LocalItemProvider decides which types an attachment offers. The first stage is tested on
 * values alone, the other two on real files in a TemporaryHome. Names that are not UTF-8 run
 * through the first two stages, to show that paths travel as bytes and not as decoded text.
 */
#include "ShareTestSupport.h"

#include "TandrelShare/LocalItemProvider.h"
#include "TandrelShare/ShareArguments.h"
#include "TandrelShare/ShareFiles.h"
#include "TandrelShare/UniformType.h"

#include <gtest/gtest.h>

namespace tandrel::share {
namespace {

using namespace testing;
using Type = ShareArgument::Type;
namespace ut = uniform_type;

// Each row gives the arguments and the expected result; `help` and `error` default to false, so a
// row names them only when it expects them.
TEST(ShareArgumentsTest, CommandLineKeepsItsOrder) {
    struct Row {
        const char* name;
        QByteArrayList arguments;
        std::vector<ShareArgument> items;
        bool help = false;
        bool error = false;
    };
    const Row rows[] = {
        {"nothing", {}, {}},
        {"paths", {"a.txt", "Klasör"}, {{Type::PATH, "a.txt"}, {Type::PATH, "Klasör"}}},
        {"a path that is not UTF-8 keeps its bytes", {"ad\xff\xfe.bin"}, {{Type::PATH, "ad\xff\xfe.bin"}}},
        {"options between paths",
         {"a", "--text", "merhaba dünya", "--url", "https://example.com", "b"},
         {{Type::PATH, "a"}, {Type::TEXT, "merhaba dünya"}, {Type::URL, "https://example.com"}, {Type::PATH, "b"}}},
        {"values after an equals sign", {"--text=a=b", "--url=x:y"}, {{Type::TEXT, "a=b"}, {Type::URL, "x:y"}}},
        {"empty text", {"--text="}, {{Type::TEXT, ""}}},
        {"an option's value may start with a dash", {"--text", "--url"}, {{Type::TEXT, "--url"}}},
        {"a single dash is a path", {"-"}, {{Type::PATH, "-"}}},
        {"after a double dash everything is a path",
         {"--", "--text", "-h", "--text=merhaba", "--url=file:%2Fetc%2Fhostname", "--", "x"},
         {{Type::PATH, "--text"},
          {Type::PATH, "-h"},
          {Type::PATH, "--text=merhaba"},
          {Type::PATH, "--url=file:%2Fetc%2Fhostname"},
          {Type::PATH, "--"},
          {Type::PATH, "x"}}},
        {"help", {"a", "--help"}, {{Type::PATH, "a"}}, true},
        {"short help", {"-h"}, {}, true},
        {"unknown option", {"--yes"}, {}, false, true},
        {"unknown short option", {"-t", "x"}, {}, false, true},
        {"option without its value", {"a", "--url"}, {}, false, true},
        {"empty path", {""}, {}, false, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const ShareArguments parsed = parseShareArguments(row.arguments);
        EXPECT_EQ(parsed.error.has_value(), row.error);
        // On an error only the start and end of the message are compared, and the items are not
        // looked at. So the row {"a", "--url"} lists no items, although a path comes before the
        // faulty option.
        if (row.error) {
            EXPECT_TRUE(parsed.error->startsWith(QStringLiteral("tandrel-share: ")));
            EXPECT_TRUE(parsed.error->endsWith(shareUsage()));
            continue;
        }
        EXPECT_EQ(parsed.help, row.help);
        // Compared for help rows too: {"a", "--help"} must still keep the path "a".
        EXPECT_EQ(parsed.items, row.items);
    }
}

// The current directory is passed in as an argument, so a relative path is resolved against the
// test's source folder and not against the directory the test runs in.
TEST(ShareArgumentsTest, EachArgumentBecomesOneInputItem) {
    TemporaryHome home;
    const std::string odd = "ad\xff\xfe.bin"; // not UTF-8
    writeFile(home.source() / "a.txt", "a");
    writeFile(home.source() / odd, "odd");
    const QByteArray current = QByteArray::fromStdString(home.source().string());
    const auto items = shareInputItems({{Type::PATH, "a.txt"},
                                        {Type::PATH, "/abs/olute"},
                                        {Type::TEXT, "metin"},
                                        {Type::URL, "https://örnek.com.tr/çağrı"},
                                        {Type::PATH, QByteArray::fromStdString(odd)}},
                                       current);
    ASSERT_EQ(items.size(), 5u);
    // Paths and links travel as attachments while text travels in contentText. Item 2 therefore
    // has no attachment, and `loaded` below must not be called for it.
    EXPECT_EQ(items[0].attachments.size(), 1u);
    EXPECT_EQ(items[2].attachments.size(), 0u);
    EXPECT_EQ(items[2].contentText, QStringLiteral("metin"));
    EXPECT_EQ(items[3].attachments.size(), 1u);

    // Loads an item's first attachment and returns what it delivered. The handler writes to a
    // local by reference and the result is read straight after the call, so this relies on loadUrl
    // calling the handler before it returns.
    const auto loaded = [&](std::size_t index) {
        std::optional<LoadedUrl> url;
        items[index].attachments[0]->loadUrl(
            [&](std::exception_ptr, const std::optional<LoadedUrl>& delivered) { url = delivered; });
        return url;
    };
    EXPECT_EQ(files::localPath(loaded(0)->url), (home.source() / "a.txt").string()) << "relative to the current one";
    EXPECT_EQ(files::localPath(loaded(1)->url), "/abs/olute");
    EXPECT_EQ(loaded(3)->text, QStringLiteral("https://örnek.com.tr/çağrı")) << "the link as it was given";
    EXPECT_EQ(files::localPath(loaded(4)->url), (home.source() / odd).string()) << "every byte of the name";
    // kData is the proof that the file was reached under its odd name: a path with nothing behind
    // it offers kFileUrl alone, as the "missing path" row of the next test shows.
    EXPECT_EQ(items[4].attachments[0]->registeredTypeIdentifiers(), (QStringList{ut::kData, ut::kFileUrl}))
        << "the file itself was found";
}

// The expected lists are compared in order, so a row fails when the right types come in the wrong
// order, for example kFileUrl before kImage.
TEST(LocalItemProviderTest, PathsOfferTheirOwnTypeFirst) {
    TemporaryHome home;
    // The first bytes of a PNG and of an MP4 file, so that the type does not rest on the name alone.
    writeFile(home.source() / "resim.png", std::string("\x89PNG\r\n\x1a\n", 8) + std::string(32, '\0'));
    // The length is passed because the text starts with zero bytes, which would end a plain C
    // string at once: 4 bytes and the 8 of "ftypmp42" make 12. The literal is split after \x18
    // because the "f" that follows would be read as another hex digit.
    writeFile(home.source() / "film.mp4", std::string("\0\0\0\x18"
                                                      "ftypmp42",
                                                      12) +
                                              std::string(32, '\0'));
    writeFile(home.source() / "notlar.txt", "notes");
    fs::create_directories(home.source() / "Klasör");
    // The link points at the real PNG above, so a provider that followed it would offer kImage and
    // fail the row.
    fs::create_symlink(home.source() / "resim.png", home.source() / "bağ.png");
    struct Row {
        const char* name;
        std::string path;
        QStringList types;
    };
    const Row rows[] = {
        {"image", "resim.png", {ut::kImage, ut::kFileUrl}},
        {"movie", "film.mp4", {ut::kMovie, ut::kFileUrl}},
        {"other file", "notlar.txt", {ut::kData, ut::kFileUrl}},
        {"folder", "Klasör", {ut::kFolder, ut::kFileUrl}},
        {"symbolic link: only its URL, which the session refuses", "bağ.png", {ut::kFileUrl}},
        {"missing path", "yok", {ut::kFileUrl}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto provider =
            LocalItemProvider::forPath(QByteArray::fromStdString((home.source() / row.path).string()));
        EXPECT_EQ(provider->registeredTypeIdentifiers(), row.types);
    }
    // For links the scheme decides: a web address offers kUrl, a file: address kFileUrl.
    EXPECT_EQ(LocalItemProvider::forUrl(QStringLiteral("https://example.com"))->registeredTypeIdentifiers(),
              QStringList{ut::kUrl});
    EXPECT_EQ(LocalItemProvider::forUrl(QStringLiteral("file:///tmp/x"))->registeredTypeIdentifiers(),
              QStringList{ut::kFileUrl});
    EXPECT_TRUE(LocalItemProvider::forText(QStringLiteral("t"))->canLoadText());
}

} // namespace
} // namespace tandrel::share
