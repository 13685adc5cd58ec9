/*
 * Writes one small file per table row into a temporary directory, passes the directory and the
 * name to checkReceivedItem, and compares the returned path and kind with the row. The rows vary
 * name and content separately, so an unlisted name is covered as well as a listed name over
 * foreign content, such as a .pdf that starts like a shell script. The permission step at the end
 * reuses a file written by the loop, so it has to come after it.
 */
#include "support/TempDir.h"

#include "desktop/general/ReceivedItems.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace tandrel::ios::testing {
namespace {

// Only a known document or media type reaches the desktop's opener; any other received file,
// whatever a deny-list would have missed, is shown in its folder.
TEST(ReceivedItems, OnlyKnownDocumentAndMediaTypesAreOpened) {
    struct Row {
        const char* name;
        std::string content;
        // True expects ReceivedItemKind::FILE; false accepts any other kind, without saying which.
        bool opened;
    };
    // The length is given because the bytes hold zeros: built from the bare literal, the string
    // would end after 5 of its 8 bytes. The .ods, .docx and .jar rows share this content, so only
    // the name can tell them apart.
    const std::string zip("PK\x03\x04\x14\x00\x00\x00", 8);
    const Row rows[] = {
        {"not.txt", "bir not", true},
        {"rapor.pdf", "%PDF-1.7\n", true},
        {"foto.jpg", std::string("\xff\xd8\xff\xe0", 4), true},
        {"ekran.png", std::string("\x89PNG\r\n\x1a\n", 8), true},
        {"film.mp4",
         std::string("\x00\x00\x00\x18"
                     "ftypmp42",
                     12),
         true},
        {"şarkı.mp3", "ID3\x03", true},
        {"tablo.ods", zip, true},
        {"belge.docx", zip, true},
        {"uygulama.jar", zip, false},
        {"paket.deb", "!<arch>\ndebian-binary", false},
        {"kurulum.msi", std::string("\xd0\xcf\x11\xe0\xa1\xb1\x1a\xe1", 8), false},
        {"uygulama.flatpakref", "[Flatpak Ref]\nName=org.example.App\n", false},
        {"betik.bat", "@echo off\r\n", false},
        {"betik.vbs", "MsgBox \"merhaba\"\r\n", false},
        {"betik.sh", "echo merhaba\n", false},
        {"kisayol.desktop", "[Desktop Entry]\nType=Application\nExec=sh\n", false},
        {"betik.py", "print('merhaba')\n", false},
        {"çizim.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\"><script>1</script></svg>", false},
        {"çizim.svgz", std::string("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03", 10), false},
        {"gizli.pdf", "#!/bin/sh\necho merhaba\n", false},
        {"program",
         std::string("\x7f"
                     "ELF\x02\x01\x01",
                     7) +
             std::string(64, '\0'),
         false},
        {"adsız", "ne olduğu belli değil", false},
        {"sayfa.html", "<html><script>1</script></html>", false},
    };
    tandrel::testing::TempDir root("tandrel-received");
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // The unnamed stream is closed at the end of this statement, so the content is written out
        // before the check looks at the file.
        std::ofstream(root.path() / row.name, std::ios::binary) << row.content;
        const ReceivedItem item = checkReceivedItem(root.path().string(), row.name);
        EXPECT_EQ(item.path, (root.path() / row.name).string());
        EXPECT_EQ(item.kind == ReceivedItemKind::FILE, row.opened);
    }

    // Execute bits alone keep a file of a known type from the opener.
    std::filesystem::permissions(root.path() / "not.txt", std::filesystem::perms::owner_exec,
                                 std::filesystem::perm_options::add);
    EXPECT_NE(checkReceivedItem(root.path().string(), "not.txt").kind, ReceivedItemKind::FILE);
}

} // namespace
} // namespace tandrel::ios::testing
