/*
 * Tests the translation between a DeviceAdvertisement and the TXT record that announces it. encode
 * is strict and throws on a name or hint it cannot carry, while decode takes data from the network
 * and answers nullopt for a bad record. The port is not part of the record, so decode receives it
 * separately and the tests pass it along. Round trips, a table of single defects and seeded random
 * edits check that both directions agree. The identity hint is compared with the output of the
 * b2sum tool.
 */
#include "device/DiscoveryTxt.h"
#include "device/CharacterCodingError.h"

#include "ExternalTool.h"
#include "Refusal.h"

#include <gtest/gtest.h>

#include <random>

namespace tandrel::device {
namespace {

using testing::expectRefusal;
using transfer::TransferContentKind;

constexpr const char* kHint = "00112233445566778899aabbccddeeff";

std::vector<std::uint8_t> bytesOf(std::string_view text) {
    return {text.begin(), text.end()};
}

std::string textOf(const std::vector<std::uint8_t>& bytes) {
    return {bytes.begin(), bytes.end()};
}

// Versions and capabilities are listed out of order on purpose, so that the encoding tests can see
// them sorted.
DeviceAdvertisement sample(std::string name = "Ayşe'nin telefonu") {
    return {std::move(name), kHint, 47000, {2, 1}, {TransferContentKind::VIDEO, TransferContentKind::FILE}, true};
}

TEST(DiscoveryTxt, IdentityHintAgreesWithB2sum) {
    // The fixed seed gives the same keys on each run, so a failure can be repeated.
    std::mt19937 random(7);
    for (int round = 0; round < 4; ++round) {
        std::vector<std::uint8_t> key(32);
        for (auto& b : key) {
            b = static_cast<std::uint8_t>(random());
        }
        // The tool prints 64 hex digits for 256 bits, and the hint is the first 32 of them, which
        // is 16 bytes of the BLAKE2b hash. The test needs b2sum on the machine.
        const std::string b2sum = testing::runWithInputFile("b2sum -l 256 {}", key);
        // Stops here if the tool gave no usable output, so that the failure is not mistaken for a
        // wrong hint.
        ASSERT_GE(b2sum.size(), 32u);
        const DeviceIdentity identity(key);
        EXPECT_EQ(DiscoveryTxt::identityHint(identity), b2sum.substr(0, 32));
        EXPECT_EQ(DiscoveryTxt::identityHint(identity), DiscoveryTxt::identityHint(DeviceIdentity(key)));
    }
    EXPECT_NE(DiscoveryTxt::identityHint(DeviceIdentity(std::vector<std::uint8_t>(32, 1))),
              DiscoveryTxt::identityHint(DeviceIdentity(std::vector<std::uint8_t>(32, 2))));
}

TEST(DiscoveryTxt, InstanceNameChecksTheHint) {
    EXPECT_EQ(DiscoveryTxt::instanceName(kHint), std::string("tandrel-") + kHint);
    for (std::string_view hint : {"00112233445566778899AABBCCDDEEFF", "00112233445566778899aabbccddeef",
                                  "00112233445566778899aabbccddeeff0", "00112233445566778899aabbccddeefg", ""}) {
        SCOPED_TRACE(hint);
        expectRefusal([&] { DiscoveryTxt::instanceName(hint); }, "ArgumentError", "invalid discovery identity hint");
        // An advertisement refuses a blank hint by itself with another message, so the empty case
        // is replaced by x, which can be built and then fails in encode.
        expectRefusal([&] { DiscoveryTxt::encode(sample().withIdentityHint(hint.empty() ? "x" : std::string(hint))); },
                      "ArgumentError", "invalid discovery identity hint");
    }
}

TEST(DiscoveryTxt, EncodesSixEntriesInOrder) {
    const TxtRecord record = DiscoveryTxt::encode(sample());
    // The order of the entries is part of the comparison, and later tests reach entries by index:
    // 3 is v, 4 is caps and 5 is rx.
    const TxtRecord expected = {{"txtvers", bytesOf("1")},       {"name", bytesOf("Ayşe'nin telefonu")},
                                {"id", bytesOf(kHint)},          {"v", bytesOf("1,2")},
                                {"caps", bytesOf("FILE,VIDEO")}, {"rx", bytesOf("1")}};
    EXPECT_EQ(record, expected);

    const auto all = transfer::enumValues<TransferContentKind>();
    const auto everything = sample().withCapabilities({all.begin(), all.end()}).withAcceptingTransfers(false);
    const TxtRecord full = DiscoveryTxt::encode(everything);
    EXPECT_EQ(textOf(full[4].value), "FILE,FOLDER,LINK,PHOTO,TEXT,VIDEO");
    EXPECT_EQ(textOf(full[5].value), "0");

    // With no capabilities the caps entry stays in the record with an empty value. It cannot be
    // dropped, because decode refuses a record without caps.
    const TxtRecord none = DiscoveryTxt::encode(sample().withCapabilities({}));
    EXPECT_EQ(textOf(none[4].value), "");
    const auto decoded = DiscoveryTxt::decode(none, 47000);
    ASSERT_TRUE(decoded);
    EXPECT_TRUE(decoded->capabilities().empty());
}

TEST(DiscoveryTxt, EncodeLimitsTheName) {
    // The letter takes two bytes in UTF-8, so 125 of them fill the limit of 250 exactly and one
    // more makes 252. The limit counts bytes, not letters.
    std::string turkish;
    for (int i = 0; i < 125; ++i) {
        turkish += "ş";
    }
    struct Row {
        const char* name;
        std::string deviceName;
        const char* message; // nullptr: encodes
    };
    // A name that is both too long and holds a line feed reports the length, so that check comes
    // first. U+0085 passes here, although the name of a Direct target may not contain it.
    const Row rows[] = {
        {"250 bytes", std::string(250, 'a'), nullptr},
        {"251 bytes", std::string(251, 'a'), "discovery TXT field is too long: name"},
        {"125 two-byte letters", turkish, nullptr},
        {"126 two-byte letters", turkish + "ş", "discovery TXT field is too long: name"},
        {"line feed", "a\nb", "invalid discovery TXT field: name"},
        {"tab", "a\tb", "invalid discovery TXT field: name"},
        {"delete", "a\x7f", "invalid discovery TXT field: name"},
        {"too long and line feed", std::string(251, 'a') + "\n", "discovery TXT field is too long: name"},
        {"next line passes", "a\u0085b", nullptr},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        if (row.message == nullptr) {
            const TxtRecord record = DiscoveryTxt::encode(sample(row.deviceName));
            // The port given to decode replaces the sample's 47000, so the expected value is moved
            // to port 1 as well.
            EXPECT_EQ(DiscoveryTxt::decode(record, 1), sample(row.deviceName).withPort(1));
        } else {
            expectRefusal([&] { DiscoveryTxt::encode(sample(row.deviceName)); }, "ArgumentError", row.message);
        }
    }
    EXPECT_THROW(DiscoveryTxt::encode(sample("bad \xff utf-8")), CharacterCodingError);
}

TEST(DiscoveryTxt, DecodeReturnsNoneForEveryDefect) {
    // Makes a valid record and then changes or removes the one entry named by key, so a refusal
    // can be put down to that entry.
    const auto with = [](std::string_view key, std::optional<std::string> value) {
        TxtRecord record = DiscoveryTxt::encode(sample());
        for (auto it = record.begin(); it != record.end(); ++it) {
            if (it->key == key) {
                if (value) {
                    it->value = bytesOf(*value);
                } else {
                    record.erase(it);
                }
                // Erasing invalidates the iterator, so the loop has to end here before it is
                // advanced.
                break;
            }
        }
        return record;
    };
    struct Row {
        const char* name;
        TxtRecord record;
        std::int32_t port = 47000;
    };
    // Versions must be plain decimal numbers from 1 to 2147483647 without repeats, so 2,02 fails
    // on its leading zero and 2147483648 is one too large. Missing entries are refused, caps
    // included, although an empty caps is fine.
    const Row rows[] = {
        {"port 0", DiscoveryTxt::encode(sample()), 0},
        {"port 65536", DiscoveryTxt::encode(sample()), 65536},
        {"txtvers 2", with("txtvers", "2")},
        {"no txtvers", with("txtvers", std::nullopt)},
        {"no caps", with("caps", std::nullopt)},
        {"no rx", with("rx", std::nullopt)},
        {"upper-case id", with("id", "00112233445566778899AABBCCDDEEFF")},
        {"short id", with("id", "0011")},
        {"blank name", with("name", " \u3000")},
        {"empty name", with("name", "")},
        {"name not utf-8", with("name", "a\xc3")},
        {"name with control", with("name", "a\x01")},
        {"name with delete", with("name", "a\x7f")},
        {"name over 250 bytes", with("name", std::string(251, 'a'))},
        {"v leading zero", with("v", "2,02")},
        {"v sign", with("v", "+2")},
        {"v zero", with("v", "0")},
        {"v twice", with("v", "2,2")},
        {"v trailing comma", with("v", "2,")},
        {"v empty", with("v", "")},
        {"v blank", with("v", " 2")},
        {"v overflow", with("v", "2147483648")},
        {"rx true", with("rx", "true")},
        {"rx empty", with("rx", "")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(DiscoveryTxt::decode(row.record, row.port), std::nullopt);
    }
}

TEST(DiscoveryTxt, DecodeReadsLenientFields) {
    TxtRecord record = DiscoveryTxt::encode(sample());
    // The second number is the largest a signed 32-bit value can hold, one below the overflow row
    // of the defect table.
    record[3].value = bytesOf("1,2147483647");
    // Empty items, the unknown STICKER and the lower-case file are skipped rather than refused,
    // which leaves FILE and PHOTO. This lets a device read records that list kinds it does not
    // know.
    record[4].value = bytesOf("FILE,,PHOTO,STICKER,file,");
    record.push_back({"extra", bytesOf("ignored")});
    record.push_back({"rx", bytesOf("nonsense")});                 // a repeated key: the first one counts
    // Moves txtvers and name to the end. The valid rx still stands before the nonsense one, so the
    // first-one rule is still being tested.
    std::rotate(record.begin(), record.begin() + 2, record.end()); // any order
    const auto decoded = DiscoveryTxt::decode(record, 65535);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->versions(), (DeviceAdvertisement::Versions{1, 2147483647}));
    EXPECT_EQ(decoded->capabilities(),
              (DeviceAdvertisement::Capabilities{TransferContentKind::FILE, TransferContentKind::PHOTO}));
    EXPECT_TRUE(decoded->acceptingTransfers());
    EXPECT_EQ(decoded->port(), 65535);
    EXPECT_EQ(decoded->name(), "Ayşe'nin telefonu");
}

TEST(DiscoveryTxt, EncodeThenDecodeGivesTheAdvertisementBack) {
    const auto all = transfer::enumValues<TransferContentKind>();
    // The rows cover what a lossy encoding would damage: outer blanks in the name, versions given
    // out of order, letters beyond ASCII, an emoji and the full set of capabilities.
    const DeviceAdvertisement rows[] = {
        sample(),
        sample("  padded name  ").withVersions({7, 1, 300}).withAcceptingTransfers(false),
        sample("ÇĞİÖŞÜ çğıöşü 😀").withCapabilities({all.begin(), all.end()}).withPort(1),
    };
    for (const DeviceAdvertisement& advertisement : rows) {
        SCOPED_TRACE(advertisement.toString());
        EXPECT_EQ(DiscoveryTxt::decode(DiscoveryTxt::encode(advertisement), advertisement.port()), advertisement);
    }
}

// Applies three random edits to a valid record in each of 2000 rounds. Most of the value lies in
// records that are almost right, which a purely random record would seldom be.
TEST(DiscoveryTxt, DecodeNeverThrowsForMutatedRecords) {
    std::mt19937 random(5);
    const TxtRecord base = DiscoveryTxt::encode(sample());
    for (int round = 0; round < 2000; ++round) {
        TxtRecord record = base;
        for (int edit = 0; edit < 3; ++edit) {
            TxtEntry& entry = record[random() % record.size()];
            // The empty case is split off because a remainder by zero is undefined; otherwise the
            // position stays below the size.
            const std::size_t at = entry.value.empty() ? 0 : random() % entry.value.size();
            switch (random() % 4) {
            case 0:
                entry.value.insert(entry.value.begin() + static_cast<std::ptrdiff_t>(at),
                                   static_cast<std::uint8_t>(random()));
                break;
            case 1:
                if (!entry.value.empty()) {
                    entry.value[at] = static_cast<std::uint8_t>(random());
                }
                break;
            case 2:
                // The position is below the size, so this cuts the value short, down to nothing
                // when it is 0.
                entry.value.resize(at);
                break;
            default:
                // Appends up to 299 copies of one byte, enough to push a name past its 250-byte
                // limit.
                entry.value.insert(entry.value.end(), random() % 300, static_cast<std::uint8_t>(random()));
                break;
            }
        }
        // Gives ports from -10 to 69989, so both ends of the valid range are overstepped now and
        // then.
        const std::int32_t port = static_cast<std::int32_t>(random() % 70000) - 10;
        try {
            if (const auto decoded = DiscoveryTxt::decode(record, port)) {
                // Whatever decode accepts must be something encode can carry, and it must come
                // back equal. If encode refused a decoded value, its exception would be caught
                // below and fail the round.
                EXPECT_EQ(DiscoveryTxt::decode(DiscoveryTxt::encode(*decoded), port), decoded);
            }
        } catch (const std::exception& e) {
            ADD_FAILURE() << "round " << round << " threw " << e.what();
        }
    }
}

} // namespace
} // namespace tandrel::device
