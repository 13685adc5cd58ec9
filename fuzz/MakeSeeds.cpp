// Writes the seed corpora of the fuzz targets from the suite's example encodings: one sample of
// every message, the RFC 8949 examples, the sound links of the link tests, a sound TXT record and
// share draft, and names and paths at the edges of their rules. Usage: tandrel_fuzz_seeds <repo>;
// the seeds go to <repo>/fuzz/corpus/<target>/, each file named after its example.
#include "LinkChecks.h"
#include "MessageSamples.h"
#include "device/DiscoveryTxt.h"
#include "wire/ChunkFastPath.h"

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

namespace fs = std::filesystem;
using namespace tandrel;
using Bytes = std::vector<std::uint8_t>;

namespace {

// Set once by `main` before the first seed is written. Every `seed` call builds its folder from
// it, so a seed written earlier would land in a folder relative to the working directory.
fs::path corpus;

// An existing file of the same name is replaced, so a repeated run renews its seeds, and two
// examples of one target need different names or the later one wins. Files whose example has since
// been renamed stay behind.
void seed(std::string_view target, std::string_view name, const Bytes& bytes) {
    const fs::path folder = corpus / target;
    fs::create_directories(folder);
    // The stream is a temporary, closed at the end of this statement, so the file is written out
    // before `seed` returns. Binary mode keeps line feeds in the bytes as they are on platforms
    // that would translate them.
    std::ofstream(folder / name, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// The text is taken byte for byte with no terminator added, so ill-formed UTF-8 such as `\xff`
// reaches the file unchanged.
void seed(std::string_view target, std::string_view name, std::string_view text) {
    seed(target, name, Bytes(text.begin(), text.end()));
}

// Drops the first byte, the message's type code, for targets that start at the body. The message
// must hold at least that byte, since the range begins one past its start.
Bytes body(const Bytes& message) {
    return {message.begin() + 1, message.end()};
}

void messages() {
    for (const auto& sample : wire::test::everyMessageType()) {
        const Bytes message = wire::test::encode(*sample.message);
        seed("msg_codec", sample.name, message);
        seed("body_scanner", sample.name, body(message));
    }
    using transfer::TransferContentKind;
    using transfer::TransferEntry;
    // The two files carry the folder's name as the front of theirs. Between them the three entries
    // show both optional fields set and empty: the folder lacks the last one, the text file the
    // one before it.
    const wire::TransferRequest folder(transfer::TransferManifest(
        "t2", {"d"},
        {TransferEntry("d", "Tatil", TransferContentKind::FOLDER, 0, std::nullopt),
         TransferEntry("p", "Tatil/IMG_0001.jpg", TransferContentKind::PHOTO, 2'048, "image/jpeg"),
         TransferEntry("n", "Tatil/not.txt", TransferContentKind::TEXT, std::nullopt, "text/plain")}));
    seed("transfer_request", "example", body(wire::test::encode(wire::TransferRequest(wire::test::exampleManifest()))));
    seed("transfer_request", "folder", body(wire::test::encode(folder)));
    seed("msg_codec", "TransferRequest-folder", wire::test::encode(folder));

    const wire::Chunk chunk("e0", 3, {1, 2, 3}, wire::test::digestBytes());
    seed("chunk_fast_path", "chunk", body(wire::encodeChunk(chunk)));
    seed("chunk_fast_path", "negative-index", body(wire::encodeChunk(wire::Chunk("k", -1, {}, {}))));
    // 70,000 is past 65,535 and 300 is past 255, so the index and the data length need wider CBOR
    // heads than the 3 and 3 of the first chunk.
    seed("chunk_fast_path", "large-data",
         body(wire::encodeChunk(wire::Chunk("id/1/a.jpg", 70'000, Bytes(300, 0x5a), wire::test::digestBytes()))));
}

void cbor() {
    int n = 0;
    for (const std::string& line : wire::test::hexLines("rfc8949-appendix-a.txt")) {
        seed("body_scanner", "rfc8949-" + std::to_string(n++), wire::test::bytesOf(line));
    }
    // A few of the refused inputs, whose near misses lead into the scanner's checks.
    n = 0;
    for (const std::string& line : wire::test::hexLines("cbor-failure-set.txt")) {
        if (n % 40 == 0) {
            seed("body_scanner", "failure-" + std::to_string(n), wire::test::bytesOf(line));
        }
        ++n;
    }
}

void framing() {
    // The framing target reads its steps from the input; these walk a few of its paths.
    seed("logical_framing", "steps-a", wire::test::bytesOf("00 00 00 05 68 65 6c 6c 6f 01 07 00 00 ff ff 02 40"));
    // FuzzedDataProvider draws numbers from the end of the input and raw bytes from its front. The
    // last 03 picks the small sizes and the two before it give 0x0303 = 771, which is 0 modulo
    // 257, so the round trip cuts an empty message. The first step then takes the two bytes 01 01
    // from the front, a part too short for a length header.
    seed("logical_framing", "steps-b", wire::test::bytesOf("01 01 00 00 00 10 61 62 63 00 02 01 01 03 03 03 03"));
}

void txt() {
    const device::DeviceAdvertisement advertisement(
        "Ayşe'nin telefonu", "00112233445566778899aabbccddeeff", 47000, {2, 1},
        {transfer::TransferContentKind::VIDEO, transfer::TransferContentKind::FILE}, true);
    // The target reads the port from these four bytes and hands only what follows to Avahi, so
    // they must stand before the first string.
    Bytes wireForm{0x00, 0x00, 0xb7, 0x98}; // port 47000
    for (const auto& entry : device::DiscoveryTxt::encode(advertisement)) {
        const std::string text = entry.key + "=" + std::string(entry.value.begin(), entry.value.end());
        // Each string follows its length in one byte, as in a TXT record: `a=b` becomes 03 61 3d
        // 62. The length counts bytes, not characters, so ş adds two, and one byte can name at
        // most 255.
        wireForm.push_back(static_cast<std::uint8_t>(text.size()));
        wireForm.insert(wireForm.end(), text.begin(), text.end());
    }
    seed("discovery_txt", "advertisement", wireForm);
}

void links() {
    int n = 0;
    for (const std::string& link : device::links::kExampleLinks) {
        seed("connection_target", "link-" + std::to_string(n), link);
        seed("pair_uri", "link-" + std::to_string(n), link);
        ++n;
    }
}

// Hand-offs of every link form, and pairing links in the shapes that once slipped past the
// prompt or fooled it: after a blank or U+001C, and with a name holding line breaks.
void outsideLinks() {
    // The rows below need a pairing link here, so the example at index 2 must stay one when the
    // list changes.
    const std::string pairing = device::links::kExampleLinks[2];
    const std::pair<const char*, std::string> rows[] = {
        {"after-blank", " " + pairing},
        {"after-file-separator", "\x1c" + pairing},
        {"name-with-line-feeds",
         "tandrel://pair?v=1&h=10.0.0.9&p=1&s=" + std::string(43, 'A') + "&n=Ofis%0A10.0.0.7%0D"},
        {"ipv6-host", "tandrel://pair?v=1&h=fe80%3A%3A1&p=8080&s=" + std::string(43, 'A') + "&n=%E2%80%AEx"},
        {"not-utf8", pairing + "\xff"},
    };
    std::string all;
    int n = 0;
    for (const std::string& link : device::links::kExampleLinks) {
        seed("outside_link", "link-" + std::to_string(n++), link + "\n\n");
        all += link + "\n";
    }
    for (const auto& [name, text] : rows) {
        seed("outside_link", name, text + "\n\n");
        all += text + "\n";
    }
    // Both seeds hold every link above, one to a line, and differ only in the last byte: `all`
    // ends in a blank line as the single-link seeds do, `open` stops after its last link.
    seed("outside_link", "all", all + "\n");
    seed("outside_link", "open", all);
}

void names() {
    // The two long names come to 271 and 266 bytes, past the 255 that many file systems allow, and
    // ğ takes two bytes. In the ill-formed one, 0xff never occurs in UTF-8 and 0xc3 lacks its
    // continuation byte.
    const std::pair<const char*, std::string> rows[] = {
        {"plain", "a.txt"},
        {"turkish", "Ayşe’nin fotoğrafı….jpeg"},
        {"device-name", "con.tar.gz"},
        {"refused-characters", "a<b>:c\"d|e?f*g/h\\i\tj"},
        {"trailing-dots", "rapor. . ."},
        {"dot-dot", ".."},
        {"long-extension", std::string(250, 'x') + "." + std::string(20, 'y')},
        {"long-multibyte", std::string(100, 'a') + "ğ" + std::string(160, 'b') + ".txt"},
        {"ill-formed", "a\xff\xc3.txt"},
    };
    // A name is also a path of one segment, so each goes to both targets.
    for (const auto& [name, text] : rows) {
        seed("safe_name", name, text);
        seed("saved_path", name, text);
    }
    // These names must differ from those in `rows`, because both tables write into the
    // `saved_path` folder. In `parent`, the first `..` undoes `t1` and the second climbs above the
    // starting folder.
    const std::pair<const char*, std::string> paths[] = {
        {"nested", "t1/Tatil/IMG_0001.jpg"}, {"parent", "t1/../../etc/passwd"},
        {"absolute", "/etc/passwd"},         {"drive", "C:/Windows"},
        {"empty-segment", "t1//a"},          {"backslash", "t1\\a"},
    };
    for (const auto& [name, text] : paths) {
        seed("saved_path", name, text);
    }
}

void drafts() {
    // The fixture of the share-draft target: these ids, names and kinds lie in its draft folder.
    const std::string draft = R"({"version":1,"owner":"app.tandrel.share","id":"0f1e2d3c-4b5a-4978-8695-a4b3c2d1e0f0",)"
                              R"("entries":[)"
                              R"({"id":"00000000-0000-4000-8000-000000000001","name":"a.txt",)"
                              R"("path":"items/00000000-0000-4000-8000-000000000001/a.txt","kind":"file"},)"
                              R"({"id":"00000000-0000-4000-8000-000000000002","name":"Tatil",)"
                              R"("path":"items/00000000-0000-4000-8000-000000000002/Tatil","kind":"folder"},)"
                              R"({"id":"00000000-0000-4000-8000-000000000003","name":"IMG_0001.jpg",)"
                              R"("path":"items/00000000-0000-4000-8000-000000000003/IMG_0001.jpg","kind":"photo"}]})";
    seed("share_draft", "three-items", draft);
    // Differs from the draft above in two ways: the version is a fraction, and the entry's name is
    // `..`, so its path leads back out of the entry's own folder to `items`.
    const std::string escaped =
        R"({"version":1.5,"owner":"app.tandrel.share","id":"0f1e2d3c-4b5a-4978-8695-a4b3c2d1e0f0","entries":[)"
        R"({"id":"00000000-0000-4000-8000-000000000001","name":"..","path":"items/00000000-0000-4000-8000-000000000001/..","kind":"folder"}]})";
    seed("share_draft", "dot-dot", escaped);
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: tandrel_fuzz_seeds <repository>\n");
        return 2;
    }
    // Must come before the calls below, which share no other state and so do not depend on each
    // other's order.
    corpus = fs::path(argv[1]) / "fuzz" / "corpus";
    messages();
    cbor();
    framing();
    txt();
    links();
    outsideLinks();
    names();
    drafts();
    return 0;
}
